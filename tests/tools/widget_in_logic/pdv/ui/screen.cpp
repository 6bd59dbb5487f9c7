// Screens may include widgets.
#include <QtWidgets/QLineEdit>

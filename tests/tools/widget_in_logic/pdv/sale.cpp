// A logic file that names a widget header by its module path.
#include <QtWidgets/QLineEdit>

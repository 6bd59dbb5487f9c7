// Mercalo start-up: data module, splash, data modules of the subsystems, main window.
#include "app/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    return mercalo::runMercalo(app);
}

#include "app/ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mercalo {

QString mercaloStyleSheet()
{
    return QStringLiteral(R"(
QFrame#panelTollBar { background: #17343f; }
QFrame#panelTollBar QPushButton {
    color: #e6f4f6; background: transparent; border: none; border-radius: 4px;
    padding: 8px 16px; font-size: 14px;
}
QFrame#panelTollBar QPushButton:hover { background: #24505e; }
QFrame#panelTollBar QPushButton[flat="false"] { background: #1d8a99; color: white; }
QFrame#panelTollBar QPushButton#btnPdv { background: #e0a526; color: #17343f; font-weight: bold; }
QFrame#panelTollBar QPushButton#btnPdv:hover { background: #f0b93a; }
QLabel#lblMarca { color: #7fd3de; font-size: 18px; font-weight: bold; padding: 0 18px 0 6px; }
QFrame#panelBotoes { background: #e9f2f4; border-right: 1px solid #c8dade; }
QFrame#panelBotoes QPushButton {
    text-align: left; padding: 9px 14px; border: none; border-radius: 4px;
    color: #17343f; background: transparent; font-size: 13px;
}
QFrame#panelBotoes QPushButton:hover { background: #d3e6ea; }
QFrame#panelBotoes QPushButton[flat="false"] { background: #1d8a99; color: white; }
QLabel#lblSecao { color: #55737b; font-size: 11px; font-weight: bold; padding: 10px 14px 4px 14px; }
QWidget#Image1 { background: white; }
QStatusBar#stb_inicial { background: #17343f; color: #cfe6ea; }
QStatusBar#stb_inicial QLabel { color: #cfe6ea; padding: 2px 4px; }
QStatusBar#stb_inicial QLabel[caption="true"] { color: #7fd3de; }
)");
}

} // namespace mercalo

#include "pdv/ui/picker_layout.h"
#include "platform/ui/keys.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

void forceUpper(QLineEdit* e)
{
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const QString up = t.toUpper();
        if (up == t)
            return;
        const int pos = e->cursorPosition();
        e->setText(up);
        e->setCursorPosition(pos);
    });
}

PickerParts buildPicker(QDialog* d, const QString& caption, const QString& gridName, const QStringList& headers,
                        std::function<void()> search, std::function<void()> send)
{
    PickerParts p{};
    auto* l = new QVBoxLayout(d);
    p.caption = new QLabel(caption, d);
    p.caption->setObjectName(QStringLiteral("Label1"));
    p.search = new QLineEdit(d);
    p.search->setObjectName(QStringLiteral("txt_buscar"));
    forceUpper(p.search);
    QObject::connect(p.search, &QLineEdit::editingFinished, d, search);

    p.model = new QStandardItemModel(0, int(headers.size()), d);
    p.model->setHorizontalHeaderLabels(headers);
    p.grid = new QTableView(d);
    p.grid->setObjectName(gridName);
    p.grid->setModel(p.model);
    p.grid->setColumnHidden(int(headers.size()) - 1, true);
    p.grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    p.grid->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(p.grid);
    p.grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    p.grid->verticalHeader()->hide();
    p.grid->installEventFilter(d);
    QObject::connect(p.grid, &QTableView::doubleClicked, d, [send] { send(); });
    enterRunsRowAction(p.grid, send);

    p.send = new QPushButton(QStringLiteral("Enviar (F11)"), d);
    p.send->setObjectName(QStringLiteral("btn_ok"));
    QObject::connect(p.send, &QPushButton::clicked, d, send);

    auto* enviar = new QAction(QStringLiteral("Enviar"), d);
    enviar->setObjectName(QStringLiteral("Enviar"));
    enviar->setShortcut(QKeySequence(Qt::Key_F11));
    enviar->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(enviar, &QAction::triggered, d, send);
    d->addAction(enviar);
    d->setContextMenuPolicy(Qt::ActionsContextMenu);

    l->addWidget(p.caption);
    l->addWidget(p.search);
    l->addWidget(p.grid, 1);
    l->addWidget(p.send, 0, Qt::AlignRight);
    p.search->setFocus();
    return p;
}

} // namespace mercalo

#include "pdv/ui/f_pdv_clientes.h"

#include "data/dm.h"
#include "data/session.h"
#include "pdv/pickers.h"
#include "pdv/ui/f_pdv.h"
#include "pdv/ui/picker_layout.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

TF_pdv_clientes::TF_pdv_clientes(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_pdv_clientes"));
    setWindowTitle(QStringLiteral("Pesquisar Cliente"));
    setFixedSize(900, 460);

    const PickerParts parts = buildPicker(
        this, QStringLiteral("Pesquisar por nome, celular ou telefone"), QStringLiteral("DBG_clientesListar"),
        {QStringLiteral("Nome"), QStringLiteral("Endereço"), QStringLiteral("Bairro"), QStringLiteral("Cidade"),
         QStringLiteral("Celular"), QStringLiteral("Fone"), QStringLiteral("cli_id")},
        [this] { buscar(); }, [this] { enviar(); });
    Label1 = parts.caption;
    txt_buscar = parts.search;
    model_ = parts.model;
    DBG_clientesListar = parts.grid;
    btn_ok = parts.send;
}

TF_pdv_clientes::~TF_pdv_clientes()
{
    // The search box losing its focus as it is destroyed must not search.
    for (QObject* c : findChildren<QObject*>())
        c->blockSignals(true);
}

void TF_pdv_clientes::buscar()
{
    const QString texto = txt_buscar->text();
    model_->removeRows(0, model_->rowCount());
    try {
        for (const PdvClienteLinha& c : pesquisaClientesPdv(ctx_.dm, ctx_.session.COD_EMPRESA, texto)) {
            QList<QStandardItem*> row;
            for (const QString* v : {&c.nome, &c.endereco, &c.bairro, &c.cidade, &c.celular, &c.fone, &c.id})
                row << new QStandardItem(*v);
            model_->appendRow(row);
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (model_->rowCount() == 0) {
        ctx_.dialogs.message(QStringLiteral("Cliente não encontrado"));
        txt_buscar->setFocus();
        return;
    }
    DBG_clientesListar->selectRow(0);
    DBG_clientesListar->setFocus();
}

void TF_pdv_clientes::enviar()
{
    if (sending_)
        return;
    sending_ = true;
    const QModelIndex cur = DBG_clientesListar->currentIndex();
    const QString id = cur.isValid() ? model_->item(cur.row(), 6)->text() : QString();
    const QString nome = cur.isValid() ? model_->item(cur.row(), 0)->text() : QString();
    if (auto* pdv = ctx_.screens.instanceAs<TF_pdv>(QStringLiteral("F_pdv"))) {
        pdv->txt_cli_cod->setText(id);
        pdv->txt_cli_nome->setText(nome);
        // Leaving the name box looks the customer up and makes it current.
        pdv->BuscaCliente();
    }
    close();
}

bool TF_pdv_clientes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBG_clientesListar) {
        if (event->type() == QEvent::FocusOut && !txt_buscar->text().isEmpty() && !sending_
            && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason
            && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && isVisible())
            QMetaObject::invokeMethod(this, &TF_pdv_clientes::enviar, Qt::QueuedConnection);
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                enviar();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_pdv_clientes::closeEvent(QCloseEvent* e)
{
    if (auto* pdv = ctx_.screens.instanceAs<TF_pdv>(QStringLiteral("F_pdv")))
        pdv->txt_pro_barras->setFocus();
    QDialog::closeEvent(e);
}

} // namespace mercalo

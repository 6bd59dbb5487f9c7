#include "pdv/ui/f_pdv_produtos.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "pdv/pickers.h"
#include "pdv/ui/f_pdv.h"
#include "pdv/ui/picker_layout.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {
namespace {

QStandardItem* moneyItem(double v)
{
    auto* it = new QStandardItem(money::formatNumber(v, 2));
    it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return it;
}

} // namespace

TF_pdv_produtos::TF_pdv_produtos(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_pdv_produtos"));
    setWindowTitle(QStringLiteral("Pesquisar Produtos"));
    setFixedSize(760, 460);

    const PickerParts parts = buildPicker(
        this, QStringLiteral("Digite parte do nome do produto que deseja localizar:"),
        QStringLiteral("DBG_listar_produtos"),
        {QStringLiteral("Produto"), QStringLiteral("R$ Vista"), QStringLiteral("R$ Prazo"), QStringLiteral("Estoque"),
         QStringLiteral("pro_barra")},
        [this] { buscar(); }, [this] { enviar(); });
    Label1 = parts.caption;
    txt_buscar = parts.search;
    model_ = parts.model;
    DBG_listar_produtos = parts.grid;
    btn_ok = parts.send;
}

TF_pdv_produtos::~TF_pdv_produtos()
{
    // The search box losing its focus as it is destroyed must not search.
    for (QObject* c : findChildren<QObject*>())
        c->blockSignals(true);
}

void TF_pdv_produtos::buscar()
{
    const QString texto = txt_buscar->text();
    if (texto.isEmpty())
        return;
    model_->removeRows(0, model_->rowCount());
    try {
        for (const PdvProdutoLinha& p : pesquisaProdutosPdv(ctx_.dm, ctx_.session.COD_EMPRESA, texto)) {
            auto* estoque = new QStandardItem(money::formatNumber(p.estoque, 3));
            estoque->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            model_->appendRow({new QStandardItem(p.nome), moneyItem(p.preco), moneyItem(p.precoPrazo), estoque,
                               new QStandardItem(p.barra)});
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (model_->rowCount() == 0) {
        ctx_.dialogs.message(QStringLiteral("Produto não encontrado"));
        return;
    }
    DBG_listar_produtos->selectRow(0);
}

void TF_pdv_produtos::enviar()
{
    const QModelIndex cur = DBG_listar_produtos->currentIndex();
    const QString barra = cur.isValid() ? model_->item(cur.row(), 4)->text() : QString();
    if (auto* pdv = ctx_.screens.instanceAs<TF_pdv>(QStringLiteral("F_pdv"))) {
        pdv->txt_pro_barras->setText(barra);
        pdv->txt_pro_barras->setFocus();
    }
    close();
}

bool TF_pdv_produtos::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBG_listar_produtos && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Escape) {
            txt_buscar->setFocus();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            enviar();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mercalo

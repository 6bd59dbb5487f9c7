#pragma once
// The dialogs that change an open sale (discount, supervisor code for removal
// and cancellation, setting the supervisor code) and what they share with the
// sale screen while the program runs.
#include "pdv/sale_changes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace mercalo {

struct UiContext;
class AlterationCodePanel;

/// Link between the sale-change dialogs and the sale screen. The sale screen
/// sets `codigoVenda` before opening F_desconto and connects to the signals once.
class SaleChangeState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The open sale the discount dialog acts on (the sale screen's CODIGO_VENDA).
    QString codigoVenda;
    /// The counter that holds it.
    QString counter;

signals:
    /// F_desconto spread `percentual` over the sale: keep it as VALOR_DESCONTO_RATEIO
    /// and refresh the list and totals. Sent before the dialog closes and shows its message.
    void descontoAplicado(double percentual);
    /// F_remove_item accepted the supervisor code: REMOVE_ITEM := 0, press "Remover Item" again.
    void remocaoLiberada();
    /// F_cancela_venda accepted the supervisor code: CANCELA_VENDA := 0, press "Cancelar Venda" again.
    void cancelamentoLiberado();
};

/// The state kept beside the screen registry (created on first use).
SaleChangeState& saleChangeState(UiContext& ctx);

/// What the sale-change actions read from and do on the sale screen. The
/// pointers are the screen's own fields; the screen outlives the actions.
struct SaleScreenHooks {
    std::function<QString()> codigoVenda;    ///< CODIGO_VENDA
    QString counter;                         ///< the counter that holds the sale
    std::function<int()> itemAtual;          ///< iten_id of the list's current row, 0 when none
    std::function<double()> totalPedido;     ///< TOTAL_PEDIDO
    std::function<void()> atualizarListagem; ///< ProcedureUpdateListagem
    /// After "VENDA CANCELADA!": txt_total := 0, CODIGO_VENDA := "000000000",
    /// re-open and close the sale view, then VendaAutomatica.
    std::function<void()> vendaCancelada;
    QString* VT_ESTOQUE = nullptr;
    int* REMOVE_ITEM = nullptr;
    int* CANCELA_VENDA = nullptr;
    double* VALOR_DESCONTO_RATEIO = nullptr;
};

/// The handlers of "Desconto" (F1), "Remover Item" and "Cancelar Venda":
/// protected start, the alteration-code panel, the supervisor dialogs of the
/// profile that uses them, the discount dialog, the removal's input box and
/// the cancellation, each showing its outcome through Dialogs.
class SaleChangeActions : public QObject {
    Q_OBJECT
public:
    SaleChangeActions(UiContext& ctx, AlterationCodePanel* panel, SaleScreenHooks hooks, QObject* parent);

    void desconto();      ///< F1 "Desconto"
    void removerItem();   ///< btn_item_remove "Remover Item"
    void cancelarVenda(); ///< btn_venda_cancelar "Cancelar Venda"

    /// The actions run once their checks passed.
    void AbrirTelaDesconto();
    void RemoverQuantidadeItem();
    void CancelarVendaAtual();

private:
    void start(const QString& acao, const pdv::StartOutcome& out);

    UiContext& ctx_;
    QPointer<AlterationCodePanel> panel_;
    SaleScreenHooks hooks_;
};

/// Registers F_desconto, F_remove_item, F_cancela_venda (modal) and
/// F_codigo_supervisor (modal, for the maintenance operator).
void registerSaleChangeScreens(UiContext& ctx);

} // namespace mercalo

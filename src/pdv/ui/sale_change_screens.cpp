#include "pdv/ui/sale_change_screens.h"

#include "pdv/sale_life.h"

#include "data/dm.h"
#include "data/session.h"
#include "pdv/sale_changes.h"
#include "pdv/ui/alteration_code_panel.h"
#include "pdv/ui/f_cancela_venda.h"
#include "pdv/ui/f_codigo_supervisor.h"
#include "pdv/ui/f_desconto.h"
#include "pdv/ui/f_remove_item.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

SaleChangeState& saleChangeState(UiContext& ctx)
{
    static const QString name = QStringLiteral("mercaloSaleChangeState");
    if (auto* s = ctx.screens.findChild<SaleChangeState*>(name, Qt::FindDirectChildrenOnly))
        return *s;
    auto* s = new SaleChangeState(&ctx.screens);
    s->setObjectName(name);
    return *s;
}

SaleChangeActions::SaleChangeActions(UiContext& ctx, AlterationCodePanel* panel, SaleScreenHooks hooks, QObject* parent)
    : QObject(parent), ctx_(ctx), panel_(panel), hooks_(std::move(hooks))
{
    SaleChangeState& state = saleChangeState(ctx_);
    connect(&state, &SaleChangeState::descontoAplicado, this, [this](double p) {
        if (hooks_.VALOR_DESCONTO_RATEIO)
            *hooks_.VALOR_DESCONTO_RATEIO = p;
        hooks_.atualizarListagem();
    });
    connect(&state, &SaleChangeState::remocaoLiberada, this, [this] {
        *hooks_.REMOVE_ITEM = 0;
        removerItem();
    });
    connect(&state, &SaleChangeState::cancelamentoLiberado, this, [this] {
        *hooks_.CANCELA_VENDA = 0;
        cancelarVenda();
    });
    if (panel_) {
        connect(panel_, &AlterationCodePanel::acaoLiberada, this, [this](const QString& acao) {
            if (acao == pdv::kAcaoRemoverItem)
                RemoverQuantidadeItem();
            else if (acao == pdv::kAcaoCancelarVenda)
                CancelarVendaAtual();
            else if (acao == pdv::kAcaoAplicarDesconto)
                AbrirTelaDesconto();
        });
    }
}

void SaleChangeActions::start(const QString& acao, const pdv::StartOutcome& out)
{
    switch (out.step) {
    case pdv::StartStep::RunNow:
        if (acao == pdv::kAcaoRemoverItem)
            RemoverQuantidadeItem();
        else if (acao == pdv::kAcaoCancelarVenda)
            CancelarVendaAtual();
        else
            AbrirTelaDesconto();
        break;
    case pdv::StartStep::AskCode:
        if (panel_)
            panel_->MostrarPainelAlteracao(acao);
        break;
    case pdv::StartStep::Stop:
        if (!out.message.isEmpty())
            ctx_.dialogs.message(out.message, MessageKind::Warning);
        break;
    }
}

void SaleChangeActions::desconto()
{
    try {
        const pdv::StartOutcome out =
            pdv::inicioDesconto(ctx_.dm, ctx_.session.COD_USUARIO, ctx_.session.COD_EMPRESA, hooks_.totalPedido());
        start(pdv::kAcaoAplicarDesconto, out);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

void SaleChangeActions::removerItem()
{
    const pdv::StartOutcome out = pdv::inicioProtegido(ctx_.dm, ctx_.session.COD_EMPRESA);
    start(pdv::kAcaoRemoverItem, out);
}

void SaleChangeActions::cancelarVenda()
{
    const pdv::StartOutcome out = pdv::inicioProtegido(ctx_.dm, ctx_.session.COD_EMPRESA);
    start(pdv::kAcaoCancelarVenda, out);
}

void SaleChangeActions::AbrirTelaDesconto()
{
    saleChangeState(ctx_).codigoVenda = hooks_.codigoVenda();
    saleChangeState(ctx_).counter = hooks_.counter;
    ctx_.screens.open(QStringLiteral("F_desconto"));
}

void SaleChangeActions::RemoverQuantidadeItem()
{
    if (ctx_.session.PERFIL.perfilSupervisor && *hooks_.REMOVE_ITEM == 1) {
        ctx_.screens.open(QStringLiteral("F_remove_item"));
        return;
    }
    const int item = hooks_.itemAtual();
    if (item <= 0)
        return;
    const QString venda = hooks_.codigoVenda();
    try {
        const double qtd = pdv::quantidadeItem(ctx_.dm, venda, item);
        if (qtd < 0) {
            hooks_.atualizarListagem();
            return;
        }
        QString typed;
        if (qtd > 0) {
            const auto answer = ctx_.dialogs.input(QStringLiteral("Digite a quantidade"),
                                                   QStringLiteral("Quanto deseja remover"), QStringLiteral("0"));
            if (!answer)
                return; // cancelled: nothing is removed
            typed = *answer;
        }
        const pdv::RemovalOutcome out = pdv::RemoverQuantidadeItem(ctx_.dm, venda, item, typed, hooks_.counter);
        if (out.kind == pdv::RemovalOutcome::NotFound) {
            hooks_.atualizarListagem();
            return;
        }
        if (out.kind != pdv::RemovalOutcome::Removed) {
            ctx_.dialogs.message(out.message, MessageKind::Warning);
            return;
        }
        hooks_.atualizarListagem();
        ctx_.dialogs.message(out.message);
        *hooks_.REMOVE_ITEM = 1;
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        hooks_.atualizarListagem();
    } catch (const pdv::SaleRefused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
        hooks_.atualizarListagem();
    }
}

void SaleChangeActions::CancelarVendaAtual()
{
    if (ctx_.session.PERFIL.perfilSupervisor && *hooks_.CANCELA_VENDA == 1) {
        ctx_.screens.open(QStringLiteral("F_cancela_venda"));
        return;
    }
    hooks_.atualizarListagem();
    try {
        const pdv::CancelOutcome out = pdv::CancelarVendaAtual(ctx_.dm, hooks_.codigoVenda(), hooks_.counter);
        if (!out.cancelled) {
            ctx_.dialogs.message(out.message, MessageKind::Warning);
            return;
        }
        ctx_.dialogs.message(out.message);
        *hooks_.CANCELA_VENDA = 1;
        hooks_.vendaCancelada();
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        hooks_.atualizarListagem();
    } catch (const pdv::SaleRefused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
        hooks_.atualizarListagem();
    }
}

void registerSaleChangeScreens(UiContext& ctx)
{
    saleChangeState(ctx);
    ctx.screens.add(QStringLiteral("F_desconto"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_desconto(ctx, p); });
    ctx.screens.add(QStringLiteral("F_remove_item"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_remove_item(ctx, p); });
    ctx.screens.add(QStringLiteral("F_cancela_venda"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_cancela_venda(ctx, p); });
    ctx.screens.add(QStringLiteral("F_codigo_supervisor"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_codigo_supervisor(ctx, p); });
}

} // namespace mercalo

/*
 * Deletes the closed and paid sales of a chosen period after showing how many there are. limpar()
 * checks the two dates, counts with ContaLimpeza, asks for confirmation and only then calls
 * LimpaBanco. The count and the deletion get the same company and dates, read once at the start.
 * Leaving at any step before the deletion changes nothing in the database.
 */
#include "maintenance/ui/frm_limpa_banco.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "maintenance/limpa_banco.h"
#include "maintenance/ui/maintenance_screens.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

// Qt::Window gives the widget its own top-level window although it may have a parent, which still
// owns it.
TfrmLimpaBanco::TfrmLimpaBanco(UiContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), ctx_(ctx)
{
    setObjectName(QStringLiteral("frmLimpaBanco"));
    setWindowTitle(QStringLiteral("Limpa Banco de Dados"));
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Escolha o período"), this);
    auto* h = new QHBoxLayout(box);
    // Both dates start at today, so an untouched form covers a single day.
    const QDate hoje = ctx_.clock.now().date();
    auto dateEdit = [&](const char* name) {
        auto* d = new QDateEdit(hoje, box);
        d->setObjectName(QString::fromLatin1(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return d;
    };
    h->addWidget(new QLabel(QStringLiteral("De"), box));
    data_ini = dateEdit("data_ini");
    h->addWidget(data_ini);
    h->addWidget(new QLabel(QStringLiteral("Até"), box));
    data_fim = dateEdit("data_fim");
    h->addWidget(data_fim);
    h->addStretch();
    v->addWidget(box);
    btnOk = new QPushButton(QStringLiteral("Limpa Banco"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAutoDefault(false);
    v->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, &TfrmLimpaBanco::limpar);
    resize(460, sizeHint().height());
    // Centres the window over its parent, and must follow resize() because rect() is this window's
    // own size. With a parent at x 100 and 1000 wide, its centre is 599; half of a 460 wide window
    // is 229, so the window goes to x 370.
    if (parent)
        move(parent->geometry().center() - rect().center());
}

void TfrmLimpaBanco::limpar()
{
    const QDate ini = data_ini->date(), fim = data_fim->date();
    // Both ends belong to the period, so equal dates are accepted as one day; only an end before
    // the start is refused.
    if (fim < ini) {
        ctx_.dialogs.message(QStringLiteral("A data final é anterior à inicial."), MessageKind::Warning);
        return;
    }
    const QString periodo =
        ini.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ") + fim.toString(QStringLiteral("dd/MM/yyyy"));
    const int empresa = empresaDaSessao(ctx_);
    try {
        const LimpezaPrevia p = ContaLimpeza(ctx_.dm, empresa, ini, fim);
        if (p.vendas == 0) {
            ctx_.dialogs.message(QStringLiteral("Nenhuma venda fechada e paga de ") + periodo + QStringLiteral("."));
            return;
        }
        if (!ctx_.dialogs.question(QStringLiteral("Excluir %1 venda(s) fechada(s) e paga(s) de %2, com %3 item(ns)?"
                                                  " Esta operação não pode ser desfeita.")
                                       .arg(p.vendas)
                                       .arg(periodo)
                                       .arg(p.itens),
                                   QStringLiteral("Limpa Banco de Dados")))
            return;
        // Uses the returned number for the message, not the earlier count, since sales may have
        // changed while the question was open.
        const int removidas = LimpaBanco(ctx_.dm, empresa, ini, fim);
        ctx_.dialogs.message(QStringLiteral("%1 venda(s) excluída(s).").arg(removidas));
    } catch (const DbError& e) {
        ctx_.dialogs.message(QStringLiteral("Erro ao limpar o banco: ") + e.text(), MessageKind::Error);
    }
}

} // namespace mercalo

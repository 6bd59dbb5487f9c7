/*
 * Shows a one-field form for the accountant's e-mail address of the session company and stores
 * what is typed. The constructor lays out the title bar and the field, reads the current address
 * and then connects the buttons. "Salvar" writes the text and closes the window, while "Fechar"
 * closes it without writing. The reading and the writing each catch DbError and show it as a
 * message.
 */
#include "maintenance/ui/f_cadastra_email_contabilidade.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "maintenance/email_tools.h"
#include "maintenance/ui/maintenance_screens.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_cadastra_email_contabilidade::TF_cadastra_email_contabilidade(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_cadastra_email_contabilidade"));
    setWindowTitle(QStringLiteral("E-mail Contabilidade"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // Title bar drawn like the other embedded screens (style-sheet properties).
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("pnlTollBar"));
    bar->setProperty("titleBar", true);
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(16, 8, 8, 8);
    auto* titulo = new QLabel(QStringLiteral("E-mail Contabilidade"), bar);
    titulo->setObjectName(QStringLiteral("lblTitulo"));
    titulo->setProperty("titleText", true);
    bl->addWidget(titulo);
    bl->addStretch();
    btnFechar = new QPushButton(QStringLiteral("Fechar"), bar);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setAutoDefault(false);
    btnFechar->setProperty("titleClose", true);
    bl->addWidget(btnFechar);
    v->addWidget(bar);
    auto* body = new QWidget(this);
    auto* f = new QFormLayout(body);
    f->setContentsMargins(24, 24, 24, 24);
    cxDBTextEdit1 = new QLineEdit(body);
    cxDBTextEdit1->setObjectName(QStringLiteral("cxDBTextEdit1"));
    // QLineEdit applies this limit to typed, pasted and loaded text alike, so a longer address is
    // cut at 100 characters.
    cxDBTextEdit1->setMaxLength(100);
    cxDBTextEdit1->setMinimumWidth(320);
    cxDBTextEdit1->setMaximumWidth(420);
    f->addRow(QStringLiteral("E-mail Contabilidade"), cxDBTextEdit1);
    SpeedButton1 = new QPushButton(QStringLiteral("Salvar"), body);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setMaximumWidth(160);
    SpeedButton1->setAutoDefault(false);
    f->addRow(QString(), SpeedButton1);
    v->addWidget(body);
    v->addStretch();

    // A failed read is reported from within the constructor and leaves the field empty; the window
    // is still built and opens.
    try {
        cxDBTextEdit1->setText(LeEmpresaEmail(ctx_.dm, empresaDaSessao(ctx_)).emailContador);
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
    }
    connect(SpeedButton1, &QPushButton::clicked, this, &TF_cadastra_email_contabilidade::salvar);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
}

// Passes the text on as typed; the form itself does not check that it looks like an address.
void TF_cadastra_email_contabilidade::salvar()
{
    try {
        SalvaEmailContador(ctx_.dm, empresaDaSessao(ctx_), cxDBTextEdit1->text());
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    // Reached only after the write succeeded. EnviarNFCeEmail waits for this window to be
    // destroyed, not for a save, so it goes on after either button.
    close();
}

} // namespace mercalo

#pragma once
// The alteration-code panel the sale screen lays over its sale panel while a
// protected action waits for the company's code.
//
// Use from the sale screen:
//   auto* panel = new AlterationCodePanel(ctx, this);  // child of the screen, hidden
//   panel->setSalePanel(panelPDV);                     // disabled while the panel shows
//   connect(panel, &AlterationCodePanel::acaoLiberada, this, [this](const QString& acao) { ...run it... });
//   // a protected button: inicioProtegido()/inicioDesconto() said AskCode
//   panel->MostrarPainelAlteracao(pdv::kAcaoRemoverItem);
#include <QFrame>
#include <QPointer>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

class AlterationCodePanel : public QFrame {
    Q_OBJECT
public:
    explicit AlterationCodePanel(UiContext& ctx, QWidget* parent);

    /// The panel that is disabled while this one shows (the sale screen's panelPDV).
    void setSalePanel(QWidget* salePanel) { salePanel_ = salePanel; }

    /// Shows the panel centred over its parent with `acao` pending, disables the
    /// sale panel and focuses the code box.
    void MostrarPainelAlteracao(const QString& acao);
    /// Hides the panel, enables the sale panel and clears the code box.
    void OcultarPainelAlteracao();
    /// Confirm: checks the typed code for the session company, hides the panel,
    /// then shows the refusal for the pending action or sends acaoLiberada.
    void ConfirmarCodigoAlteracao();

    /// The pending protected action ("RemoverItem", "CancelarVenda", "AplicarDesconto").
    QString ACAO;

    QGroupBox* groupCodigo;
    QLineEdit* edtCodAlteracao;
    QPushButton* BitBtn1;
    QPushButton* btnCancela;

signals:
    /// The code was accepted: run `acao` now.
    void acaoLiberada(const QString& acao);

private:
    void place();

    UiContext& ctx_;
    QPointer<QWidget> salePanel_;
};

} // namespace mercalo

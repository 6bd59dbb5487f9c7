#pragma once
// "Gerar etiquetas": queue shelf labels of the company's products on this
// workstation, pick a label size and print through the designer and preview.
#include "labels/label_queue.h"
#include "print/ui/designer.h"
#include "print/ui/preview.h"

#include "data/calculated_fields.h"
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QTableView;

namespace mercalo {

struct UiContext;
class ExitLineEdit;

class TF_etiquetas : public QWidget {
    Q_OBJECT
public:
    /// `estacao` names the workstation whose queue the screen works on.
    explicit TF_etiquetas(UiContext& ctx, QWidget* parent = nullptr, QString estacao = estacaoLocal());
    ~TF_etiquetas() override;

    /// Folder of the label templates; empty: the usual template folders.
    void setPastaModelos(const QString& pasta) { pastaModelos_ = pasta; }
    const LabelQueue& fila() const { return fila_; }

    /// The designer opened by "Imprimir", while it is open.
    print::ReportDesigner* designer() const { return designer_; }
    /// The preview shown after the designer closed, while it is open.
    print::ReportPreview* preview() const { return preview_; }

    void buscar();
    void lancar();
    void remover();
    void limpar();
    void imprimir();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void abreFila();
    void abreProdutos(int tipo, const QString& texto);
    void designerFechando();

    UiContext& ctx_;
    LabelQueue fila_;
    QString pastaModelos_;

    QButtonGroup* rgBuscar_ = nullptr;
    ExitLineEdit* txtBusca_ = nullptr;
    QTableView* dbgProdutos_ = nullptr;
    QTableView* dbgEtiquetas_ = nullptr;
    QLineEdit* txtQtd_ = nullptr;
    QButtonGroup* rgTam_ = nullptr;
    CalcQueryModel produtos_;
    CalcQueryModel etiquetas_;

    print::ReportData dadosImpressao_;
    QString modeloImpressao_;
    QPointer<print::ReportDesigner> designer_;
    QPointer<print::ReportPreview> preview_;
};

} // namespace mercalo

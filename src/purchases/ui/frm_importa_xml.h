#pragma once
// The purchase-import window: staged invoices and their items on one page,
// the item conference with mark-ups, pack splitting and "Sincronizar" on the other.
#include "fiscal/dm_ipbt.h"
#include "purchases/dm_importa_xml.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace mercalo {

class CalcQueryModel;

struct UiContext;
class ExitLineEdit;

class TfrmImportaXML : public QWidget {
    Q_OBJECT
public:
    explicit TfrmImportaXML(UiContext& ctx, QWidget* parent = nullptr);

    Tdm_ImportaXML& dmImporta() { return imp_; }
    /// Id of the conference item the edit boxes show, 0 when none.
    int itemAtual() const { return itemId_; }

public slots:
    void importa();
    void limparTabelas();
    void visualizaNota();
    void conferencia();
    void voltar();
    void atualizar();
    void sincroniza();
    void dividir();

private:
    /// Reopens the three lists; failures go to MENSSAGEM.
    void ListaItens();
    void listaDetalhe();
    void mostraMensagem();
    void mostraItem();
    void selecionaItem(int id);
    /// Saves the edit boxes into the current row; `modo` 0 as typed, 1 from the mark-up, 2 from the sale price.
    void salvaItemAtual(int modo);
    void porcentagemTodos();
    /// Shows the progress bar and "Cancelar" and locks the pages while a run lasts.
    void emAndamento(bool sim);
    bool numero(ExitLineEdit* e, double& v, const QString& campo);

    UiContext& ctx_;
    TdmIPBT ipbt_;
    Tdm_ImportaXML imp_;
    int itemId_ = 0;
    bool busy_ = false;

    QStackedWidget* paginas_;
    QWidget* tabNotas_;
    QWidget* tabItens_;
    QTableView* gridNotas_;
    QTableView* gridItens_;
    QTableView* gridConferencia_;
    CalcQueryModel* notas_;
    CalcQueryModel* itens_;
    CalcQueryModel* conferencia_;
    QPlainTextEdit* memo_;
    QProgressBar* progresso_;
    QPushButton* cancelaProgresso_;
    ExitLineEdit* edtDescricao_;
    ExitLineEdit* edtCusto_;
    ExitLineEdit* edtVenda_;
    ExitLineEdit* edtLucro_;
    ExitLineEdit* edtCodBarras_;
    ExitLineEdit* edtUnCom_;
    ExitLineEdit* edtQtd_;
    ExitLineEdit* edtPorcentagem_;
};

} // namespace mercalo

#pragma once
// "Painel": the owner's dashboard of the session company. The panels are read
// on a worker thread with its own connection, so the window never waits on
// the database; F5 reads them again.
#include "dashboard/painel.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QThread;

namespace mercalo {

struct UiContext;

class TF_painel : public QWidget {
    Q_OBJECT
public:
    explicit TF_painel(UiContext& ctx, QWidget* parent = nullptr);
    ~TF_painel() override;

    /// The period the chooser stands on (Intervalo: the typed dates).
    dashboard::Periodo periodo() const;
    /// The figures last drawn.
    const dashboard::Painel& painel() const { return painel_; }
    /// True while a reading is under way.
    bool lendo() const { return !worker_.isNull(); }
    /// Writes the whole dashboard on one landscape page. False (and says why) when it cannot.
    bool exportarPdf(const QString& path);

public slots:
    void atualizar();
    void exportar();

signals:
    /// A reading ended, drawn or failed.
    void lido();

private:
    struct Resultado;
    void mostrar(const dashboard::Painel& p);
    void abrirProduto(int id);
    void abrirTela(const QString& nome, const char* slot = nullptr);
    void periodoMudou();

    UiContext& ctx_;
    dashboard::Painel painel_;
    QComboBox* cbPeriodo_ = nullptr;
    QDateEdit* dataDe_ = nullptr;
    QDateEdit* dataAte_ = nullptr;
    QPushButton* btnAtualizar_ = nullptr;
    QPushButton* btnExportar_ = nullptr;
    QLabel* lblAtualizado_ = nullptr;
    QWidget* conteudo_ = nullptr;
    QLabel* lblTituloPdf_ = nullptr;
    QList<QPushButton*> figuras_;
    QChartView* horas_ = nullptr;
    QChartView* dias_ = nullptr;
    QChartView* mix_ = nullptr;
    QLabel* lblMix_ = nullptr;
    QChartView* topReceita_ = nullptr;
    QChartView* topMargem_ = nullptr;
    QChartView* operadores_ = nullptr;
    QPointer<QThread> worker_;
    bool pendente_ = false;
    int leitura_ = 0;
};

} // namespace mercalo

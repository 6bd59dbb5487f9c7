#include "labels/ui/f_etiquetas.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/exit_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"
#include "print/template.h"
#include "print/ui/designer.h"
#include "print/ui/preview.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

namespace {

template <class T> T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QTableView* grade(const char* name)
{
    auto* g = named(new QTableView, name);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(g);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// Shows only the listed columns of a query model, in that order, with their captions.
void colunas(QTableView* g, CalcQueryModel& m, const QList<QPair<const char*, const char*>>& mostrar)
{
    const QSqlRecord r = m.record();
    for (int i = 0; i < r.count(); ++i)
        g->setColumnHidden(i, true);
    for (int k = 0; k < mostrar.size(); ++k) {
        const int i = r.indexOf(QString::fromLatin1(mostrar[k].first));
        if (i < 0)
            continue;
        m.setHeaderData(i, Qt::Horizontal, QString::fromUtf8(mostrar[k].second));
        g->setColumnHidden(i, false);
        g->horizontalHeader()->moveSection(g->horizontalHeader()->visualIndex(i), k);
    }
    g->resizeColumnsToContents();
}

// Prices and stock with two decimals and Brazilian separators.
class NumeroDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& v, const QLocale& locale) const override
    {
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return money::formatNumber(v.toDouble(), 2);
        return QStyledItemDelegate::displayText(v, locale);
    }
};

void mostraErro(Dialogs& d, const DbError& e)
{
    d.message(e.text(), MessageKind::Error);
}

} // namespace

TF_etiquetas::TF_etiquetas(UiContext& ctx, QWidget* parent, QString estacao)
    : QWidget(parent), ctx_(ctx), fila_(ctx.dm, ctx.session.COD_EMPRESA, std::move(estacao))
{
    setObjectName(QStringLiteral("F_etiquetas"));
    setWindowTitle(QStringLiteral("Gerar etiquetas"));
    build();

    const int tam = lerTamanhoEtiqueta(ctx_.dm.settingsDir());
    if (tam >= 0)
        rgTam_->button(tam)->setChecked(true);
    // Labels queued by hand last time go; labels of price changes wait to be printed.
    try {
        fila_.limparLancamentos();
    } catch (const DbError& e) {
        mostraErro(ctx_.dialogs, e);
    }
    abreFila();
    abreProdutos(-1, QString());
}

TF_etiquetas::~TF_etiquetas()
{
    if (designer_)
        designer_->removeEventFilter(this);
}

void TF_etiquetas::build()
{
    auto* raiz = new QVBoxLayout(this);
    auto* abas = named(new QTabWidget, "PageControl1");
    raiz->addWidget(abas);
    auto* pagina = named(new QWidget, "tab_lancar");
    abas->addTab(pagina, QStringLiteral("Lançar etiquetas"));
    auto* col = new QVBoxLayout(pagina);

    auto* pesquisa = named(new QGroupBox(QStringLiteral("Pesquisar Produtos")), "gb_pesquisar");
    auto* pl = new QHBoxLayout(pesquisa);
    auto* rg = named(new QGroupBox(QStringLiteral("Escolha o tipo de consulta:")), "RG_buscar");
    auto* rgl = new QHBoxLayout(rg);
    rgBuscar_ = new QButtonGroup(this);
    auto* rbNome = named(new QRadioButton(QStringLiteral("Descrição")), "RG_buscar_0");
    auto* rbBarra = named(new QRadioButton(QStringLiteral("Cod Barra")), "RG_buscar_1");
    rgBuscar_->addButton(rbNome, 0);
    rgBuscar_->addButton(rbBarra, 1);
    rgl->addWidget(rbNome);
    rgl->addWidget(rbBarra);
    pl->addWidget(rg);
    txtBusca_ = named(new ExitLineEdit, "txt_busca");
    pl->addWidget(txtBusca_, 1);
    col->addWidget(pesquisa);

    col->addWidget(named(new QLabel(QStringLiteral("Selecionar produto para lançar em etiquetas")), "lbl_produtos"));
    dbgProdutos_ = grade("DBG_produtos");
    dbgProdutos_->setModel(&produtos_);
    dbgProdutos_->setItemDelegate(new NumeroDelegate(dbgProdutos_));
    col->addWidget(dbgProdutos_, 3);

    auto* acoes = new QHBoxLayout;
    acoes->addWidget(new QLabel(QStringLiteral("Quantidade:")));
    txtQtd_ = named(new QLineEdit(QStringLiteral("1")), "txt_etiquetasQTD");
    txtQtd_->setMaximumWidth(80);
    acoes->addWidget(txtQtd_);
    auto* btnLancar = named(new QPushButton(QStringLiteral("Lançar na etiqueta")), "btn_gerarEtiqueta");
    auto* btnRemover = named(new QPushButton(QStringLiteral("Remover selecionado")), "SpeedButton1");
    auto* btnLimpar = named(new QPushButton(QStringLiteral("Limpar")), "btn_etiquetaCancelar");
    auto* btnImprimir = named(new QPushButton(QStringLiteral("Imprimir")), "btn_etiquetaImprimir");
    for (QPushButton* b : {btnLancar, btnRemover, btnLimpar, btnImprimir})
        acoes->addWidget(b);
    acoes->addStretch();
    col->addLayout(acoes);

    auto* baixo = new QHBoxLayout;
    dbgEtiquetas_ = grade("DBG_etiquetas");
    dbgEtiquetas_->setModel(&etiquetas_);
    baixo->addWidget(dbgEtiquetas_, 1);
    auto* tam = named(new QGroupBox(QStringLiteral("Tamanho de etiqueta em cm.")), "rgTamEtiqueta");
    auto* tl = new QVBoxLayout(tam);
    rgTam_ = new QButtonGroup(this);
    const char* tamanhos[] = {"8 X 3", "4 X 4", "6 X 4"};
    for (int i = 0; i < kTamanhosEtiqueta; ++i) {
        auto* rb = new QRadioButton(QString::fromLatin1(tamanhos[i]));
        rb->setObjectName(QStringLiteral("rgTamEtiqueta_%1").arg(i));
        rgTam_->addButton(rb, i);
        tl->addWidget(rb);
    }
    baixo->addWidget(tam);
    col->addLayout(baixo, 2);

    connect(txtBusca_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = txtBusca_->cursorPosition();
        txtBusca_->setText(t.toUpper());
        txtBusca_->setCursorPosition(pos);
    });
    connect(txtBusca_, &ExitLineEdit::exited, this, &TF_etiquetas::buscar);
    connect(dbgProdutos_, &QAbstractItemView::doubleClicked, this, &TF_etiquetas::lancar);
    enterRunsRowAction(dbgProdutos_, [this] { lancar(); });
    connect(btnLancar, &QPushButton::clicked, this, &TF_etiquetas::lancar);
    connect(btnRemover, &QPushButton::clicked, this, &TF_etiquetas::remover);
    connect(btnLimpar, &QPushButton::clicked, this, &TF_etiquetas::limpar);
    connect(btnImprimir, &QPushButton::clicked, this, &TF_etiquetas::imprimir);
    resize(900, 640);
}

void TF_etiquetas::abreFila()
{
    try {
        etiquetas_.setQuery(fila_.fila());
    } catch (const DbError& e) {
        etiquetas_.clear();
        mostraErro(ctx_.dialogs, e);
        return;
    }
    colunas(dbgEtiquetas_, etiquetas_,
            {{"pro_nome", "Produto"}, {"pro_barra", "Cód. Barras"}, {"quant", "Quantidade"}});
}

void TF_etiquetas::abreProdutos(int tipo, const QString& texto)
{
    try {
        produtos_.setQuery(fila_.buscarProdutos(tipo, texto));
    } catch (const DbError& e) {
        mostraErro(ctx_.dialogs, e);
        return;
    }
    while (produtos_.canFetchMore())
        produtos_.fetchMore();
    colunas(dbgProdutos_, produtos_,
            {{"pro_id", "ID"},
             {"pro_nome", "PRODUTO"},
             {"pro_estoque", "QTD"},
             {"pro_barra", "BARRAS"},
             {"pro_preco", "R$ PREÇO"},
             {"pro_preco_prazo", "R$ PRAZO"}});
}

void TF_etiquetas::buscar()
{
    if (rgBuscar_->checkedId() < 0) {
        ctx_.dialogs.message(QStringLiteral("Escolha o tipo de busca, por nome ou por barras"));
        return;
    }
    abreProdutos(rgBuscar_->checkedId(), txtBusca_->text());
    if (produtos_.rowCount() == 0)
        ctx_.dialogs.message(QStringLiteral("Produto não encontrado"));
}

void TF_etiquetas::lancar()
{
    const std::optional<int> qtd = quantidadeEtiquetas(txtQtd_->text());
    if (!qtd) {
        ctx_.dialogs.message(QStringLiteral("Digite a quantidade de etiquetas a lançar"), MessageKind::Warning);
        txtQtd_->setFocus();
        return;
    }
    const QModelIndex atual = dbgProdutos_->currentIndex();
    if (produtos_.rowCount() == 0)
        return;
    const int produto = produtos_.record(atual.isValid() ? atual.row() : 0).value(QStringLiteral("pro_id")).toInt();
    try {
        fila_.lancar(produto, *qtd);
    } catch (const DbError& e) {
        mostraErro(ctx_.dialogs, e);
        return;
    } catch (const LabelRefused&) {
        return; // the list only holds the company's products
    }
    ctx_.dialogs.message(QStringLiteral("Foram geradas: %1 etiquetas com sucesso").arg(*qtd));
    abreFila();
}

void TF_etiquetas::remover()
{
    if (etiquetas_.rowCount() == 0)
        return;
    const QModelIndex atual = dbgEtiquetas_->currentIndex();
    const QString barra =
        etiquetas_.record(atual.isValid() ? atual.row() : 0).value(QStringLiteral("pro_barra")).toString();
    try {
        fila_.remover(barra);
    } catch (const DbError& e) {
        mostraErro(ctx_.dialogs, e);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Etiqueta removida com sucesso!"));
    abreFila();
}

void TF_etiquetas::limpar()
{
    try {
        fila_.limpar();
    } catch (const DbError& e) {
        mostraErro(ctx_.dialogs, e);
        return;
    }
    abreFila();
    ctx_.dialogs.message(QStringLiteral("Etiquetas removidas com sucesso"));
}

void TF_etiquetas::imprimir()
{
    const int tam = rgTam_->checkedId();
    if (tam < 0) {
        ctx_.dialogs.message(QStringLiteral("Selecione o tamanho da etiqueta."), MessageKind::Warning);
        rgTam_->button(0)->setFocus();
        return;
    }
    if (designer_)
        return;
    try {
        dadosImpressao_ = fila_.dadosImpressao();
    } catch (const DbError& e) {
        mostraErro(ctx_.dialogs, e);
        return;
    }
    if (dadosImpressao_.rowCount() == 0)
        return;
    modeloImpressao_ = reportTemplate(modeloEtiqueta(tam), pastaModelos_);
    // A template that cannot be read prints nothing, without a message.
    try {
        print::readTemplateFile(modeloImpressao_);
    } catch (const print::ReportError&) {
        return;
    }
    // The layout may be adjusted first; the labels print from the designer's layout once it closes.
    // Edits go to the user's own templates unless a folder of templates was chosen.
    auto* d = new print::ReportDesigner(modeloImpressao_, ctx_.dialogs, this, pastaModelos_);
    d->setWindowFlag(Qt::Window, true);
    d->setWindowModality(Qt::ApplicationModal);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(QStringLiteral("Etiquetas - %1").arg(modeloEtiqueta(tam)));
    d->installEventFilter(this);
    designer_ = d;
    d->show();
}

bool TF_etiquetas::eventFilter(QObject* watched, QEvent* event)
{
    if (designer_ && watched == designer_ && event->type() == QEvent::Close)
        designerFechando();
    return QWidget::eventFilter(watched, event);
}

void TF_etiquetas::designerFechando()
{
    const QByteArray xml = print::writeTemplate(designer_->currentTemplate());
    designer_->removeEventFilter(this);
    designer_ = nullptr;
    try {
        preview_ = print::showPreview(prepararEtiquetas(xml, modeloImpressao_, dadosImpressao_), ctx_.dialogs, this);
    } catch (const print::ReportError&) {
        // Printing failures are silent; the queue stays for another try.
    }
}

void TF_etiquetas::closeEvent(QCloseEvent* e)
{
    gravarTamanhoEtiqueta(ctx_.dm.settingsDir(), rgTam_->checkedId());
    QWidget::closeEvent(e);
}

} // namespace mercalo

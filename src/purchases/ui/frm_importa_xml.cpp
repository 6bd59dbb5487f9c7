/*
 * Window for importing supplier invoices into staging tables and checking their items before use.
 * One page lists the staged invoices with the items of the selected one, the other is the
 * conference, where cost, margin, price, unit and quantity are edited. Handlers change the data
 * through imp_ or the purchases functions and then call ListaItens, which reloads the three grids
 * from the database. itemId_ ties the edit fields to a conference row, and busy_ keeps a reload
 * from starting another save. List errors gather in imp_.MENSSAGEM until mostraMensagem shows
 * them.
 */
#include "purchases/ui/frm_importa_xml.h"

#include "data/calculated_fields.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/documento_edit.h"
#include "platform/ui/exit_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"
#include "purchases/ui/danfe.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace mercalo {
namespace {

// Money columns shown as ",##0.00"; rates with their four places.
class MoneyDelegate : public QStyledItemDelegate {
public:
    // Places after the decimal mark: two for amounts, while the IBS and CBS rates are given four.
    explicit MoneyDelegate(QObject* parent, int decimals = 2) : QStyledItemDelegate(parent), decimals_(decimals) {}
    QString displayText(const QVariant& v, const QLocale&) const override
    {
        if (v.isNull())
            return QString(); // no such tax on the invoice, which is not a zero
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Text that does not parse as a number is shown as it came rather than as zero.
        return ok ? money::formatNumber(d, decimals_) : v.toString();
    }

private:
    int decimals_;
};

// A grid column: the field asked of the query and its heading. Field list, headings and column
// lookup come from the same vector, so a column's position is its index there.
struct Coluna {
    const char* campo;
    const char* titulo;
};

// The query is built from this list, and titulos and coluna count on its result having the same
// order.
QStringList listaCampos(const std::vector<Coluna>& cols)
{
    QStringList c;
    for (const Coluna& x : cols)
        c << QString::fromLatin1(x.campo);
    return c;
}

// Entry i heads column i, so the model must hold the query built from the same list. The headings
// are read as UTF-8 because they carry accents; the field names are plain ASCII.
void titulos(QAbstractItemModel* m, const std::vector<Coluna>& cols)
{
    for (int i = 0; i < int(cols.size()); ++i)
        m->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(cols[i].titulo));
}

// Order matters here. The constructor formats columns 1 (CNPJ) and 4 (Total) by number, and
// ListaItens hides the last column, so "id" has to stay at the end. Hidden or not, "id" and
// "chave_nfe" are read by name from the current record.
const std::vector<Coluna> kNotas = {{"fornecedor", "Fornecedor"},
                                    {"for_cpf_cnpj", "CNPJ"},
                                    {"numero", "NF"},
                                    {"emissao", "Dt. Emissão"},
                                    {"total", "Total"},
                                    {"natureza_operacao", "Natureza Operação"},
                                    {"for_Lgr", "Endereço"},
                                    {"for_nro", "Nº"},
                                    {"for_Bairro", "Bairro"},
                                    {"for_Mun", "Municipio"},
                                    {"for_UF", "UF"},
                                    {"for_CEP", "CEP"},
                                    {"for_fone", "Telefone"},
                                    {"for_IE", "IE"},
                                    {"for_IM", "IM"},
                                    {"chave_nfe", "chave_nfe"},
                                    {"frete", "frete"},
                                    {"valor_pis", "valor_pis"},
                                    {"valor_cofins", "valor_cofins"},
                                    {"valor_ipi", "valor_ipi"},
                                    {"base_icms", "base_icms"},
                                    {"valor_icms", "valor_icms"},
                                    {"base_icms_st", "base_icms_st"},
                                    {"valor_icms_st", "valor_icms_st"},
                                    {"desconto", "desconto"},
                                    {"valor_seguro", "valor_seguro"},
                                    {"valor_imposto_importacao", "valor_imposto_importacao"},
                                    {"outros", "outros"},
                                    {"outras_despesas", "outras_despesas"},
                                    {"vBCIBSCBS", "vBCIBSCBS"},
                                    {"vIBS", "vIBS"},
                                    {"vCBS", "vCBS"},
                                    {"id", "id"}};

// Columns 1 (Valor Un.) and 3 (Valor Total) are formatted by number in the constructor; the IBS
// and CBS columns are found by name and may move.
const std::vector<Coluna> kItens = {{"descricao", "Produto"},
                                    {"valor_un", "Valor Un."},
                                    {"qtd", "QTD"},
                                    {"valor_total", "Valor Total"},
                                    {"cst", "CST"},
                                    {"cfop", "CFOP"},
                                    {"ncm", "NCM"},
                                    {"ean", "EAN"},
                                    {"codigo", "Cod."},
                                    {"uCom", "uCom"},
                                    {"cest", "cest"},
                                    {"frete", "frete"},
                                    {"bc_icms", "bc_icms"},
                                    {"pICMS", "pICMS"},
                                    {"vICMS", "vICMS"},
                                    {"vBCST", "vBCST"},
                                    {"pICMSST", "pICMSST"},
                                    {"vICMSST", "vICMSST"},
                                    {"pMVAST", "pMVAST"},
                                    {"cst_ipi", "cst_ipi"},
                                    {"vBC_IPI", "vBC_IPI"},
                                    {"pIPI", "pIPI"},
                                    {"vIPI", "vIPI"},
                                    {"cst_pis", "cst_pis"},
                                    {"vBC_pis", "vBC_pis"},
                                    {"pPIS", "pPIS"},
                                    {"vPIS", "vPIS"},
                                    {"cst_cofins", "cst_cofins"},
                                    {"vBC_Cofins", "vBC_Cofins"},
                                    {"pCOFINS", "pCOFINS"},
                                    {"vCOFINS", "vCOFINS"},
                                    {"cst_ibscbs", "cst_ibscbs"},
                                    {"cClassTrib", "cClassTrib"},
                                    {"vBC_ibscbs", "vBC_ibscbs"},
                                    {"pIBSUF", "pIBSUF"},
                                    {"vIBSUF", "vIBSUF"},
                                    {"pIBSMun", "pIBSMun"},
                                    {"vIBSMun", "vIBSMun"},
                                    {"vIBS", "vIBS"},
                                    {"pCBS", "pCBS"},
                                    {"vCBS", "vCBS"},
                                    {"porcentagem", "porcentagem"},
                                    {"valor_venda", "valor_venda"},
                                    {"num_nfe", "num_nfe"},
                                    {"for_cpf_cnpj", "for_cpf_cnpj"}};

// Conference columns in the order of the data module's list statement.
const char* const kConferencia[] = {"id",
                                    "Produto",
                                    "R$ Custo",
                                    "% Lucro",
                                    "R$ Venda",
                                    "QTD",
                                    "R$ Total Custo",
                                    "R$ Total Venda",
                                    "R$ Total Lucro",
                                    "CST",
                                    "CSOSN",
                                    "CFOP",
                                    "NCM",
                                    "EAN",
                                    "Un. Com."};

// Index of a field in the list, such as 5 for "cfop" in kItens, or -1 when it is absent. The
// comparison is case-sensitive, so the name must be spelled as in the list.
int coluna(const std::vector<Coluna>& cols, const char* campo)
{
    for (int i = 0; i < int(cols.size()); ++i)
        if (qstrcmp(cols[i].campo, campo) == 0)
            return i;
    return -1;
}

// Grid without a parent; the layout it is added to gives it one. Single row selection lets the
// handlers treat currentIndex() as the chosen record.
QTableView* grade(const QString& nome)
{
    auto* g = new QTableView;
    g->setObjectName(nome);
    readOnlyGrid(g);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setWordWrap(false);
    g->verticalHeader()->setDefaultSectionSize(22);
    return g;
}

QPushButton* botao(const QString& nome, const QString& texto)
{
    auto* b = new QPushButton(texto);
    b->setObjectName(nome);
    return b;
}

} // namespace

// imp_ is built from ipbt_, so ipbt_ must be declared before it in the class: members are
// initialised in declaration order, whatever the order written here. Qt::Window gives the form its
// own window even when it has a parent.
TfrmImportaXML::TfrmImportaXML(UiContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), ctx_(ctx), ipbt_(ctx.dm, ctx.session), imp_(ctx.dm, ctx.session, ipbt_)
{
    setObjectName(QStringLiteral("frmImportaXML"));
    setWindowTitle(QStringLiteral("Importa XML"));
    resize(1100, 700);

    auto* root = new QVBoxLayout(this);
    paginas_ = new QStackedWidget;
    paginas_->setObjectName(QStringLiteral("pgcImporta"));
    root->addWidget(paginas_, 1);
    progresso_ = new QProgressBar;
    progresso_->setObjectName(QStringLiteral("pbProgresso"));
    progresso_->hide();
    cancelaProgresso_ = botao(QStringLiteral("btnCancelarProgresso"), QStringLiteral("Cancelar"));
    cancelaProgresso_->hide();
    // A click asks the running job to stop and greys the button so the request is not repeated. It
    // arrives during a run because the progress callbacks process events; emAndamento enables the
    // button again for the next run.
    connect(cancelaProgresso_, &QPushButton::clicked, this, [this] {
        imp_.cancela();
        cancelaProgresso_->setEnabled(false);
    });
    {
        // The bar and its button sit outside paginas_, so they still respond while emAndamento has
        // the pages disabled.
        auto* l = new QHBoxLayout;
        l->addWidget(progresso_, 1);
        l->addWidget(cancelaProgresso_);
        root->addLayout(l);
    }

    // Page "Notas".
    tabNotas_ = new QWidget;
    tabNotas_->setObjectName(QStringLiteral("tabNotas"));
    {
        auto* l = new QVBoxLayout(tabNotas_);
        auto* b = new QHBoxLayout;
        auto* btnVisualiza = botao(QStringLiteral("btnVisuaizaNF"), QStringLiteral("Visualizar Nota"));
        auto* btnImporta = botao(QStringLiteral("btnImporta"), QStringLiteral("Importa Xml's"));
        auto* btnLimpar = botao(QStringLiteral("btnLimparTabelas"), QStringLiteral("Limpar Tabelas"));
        auto* btnConf = botao(QStringLiteral("btnConferencia"), QStringLiteral("Conferência"));
        for (QPushButton* x : {btnVisualiza, btnImporta, btnLimpar, btnConf})
            b->addWidget(x);
        b->addStretch();
        l->addLayout(b);
        auto* gNotas = new QGroupBox(QStringLiteral("Notas Importadas"));
        auto* gl = new QVBoxLayout(gNotas);
        gridNotas_ = grade(QStringLiteral("gridNotas"));
        gl->addWidget(gridNotas_);
        l->addWidget(gNotas, 2);
        auto* gItens = new QGroupBox(QStringLiteral("Itens da Nota Selecionada"));
        auto* il = new QVBoxLayout(gItens);
        gridItens_ = grade(QStringLiteral("gridItens"));
        il->addWidget(gridItens_);
        l->addWidget(gItens, 2);
        auto* gMemo = new QGroupBox(QStringLiteral("Logs da importação"));
        auto* ml = new QVBoxLayout(gMemo);
        memo_ = new QPlainTextEdit;
        memo_->setObjectName(QStringLiteral("Memo"));
        memo_->setReadOnly(true);
        ml->addWidget(memo_);
        l->addWidget(gMemo, 1);
        connect(btnVisualiza, &QPushButton::clicked, this, &TfrmImportaXML::visualizaNota);
        connect(btnImporta, &QPushButton::clicked, this, &TfrmImportaXML::importa);
        connect(btnLimpar, &QPushButton::clicked, this, &TfrmImportaXML::limparTabelas);
        connect(btnConf, &QPushButton::clicked, this, &TfrmImportaXML::conferencia);
        // Alt+V is given to btnVoltar as well. The two buttons are on different pages of the
        // stack, which shows one page at a time.
        giveKey(btnVisualiza, QKeySequence(Qt::AltModifier | Qt::Key_V));
        giveKey(btnImporta, QKeySequence(Qt::AltModifier | Qt::Key_I));
        giveKey(btnLimpar, QKeySequence(Qt::AltModifier | Qt::Key_L));
        giveKey(btnConf, QKeySequence(Qt::AltModifier | Qt::Key_C));
    }
    paginas_->addWidget(tabNotas_);

    // Page "Itens": the conference.
    tabItens_ = new QWidget;
    tabItens_->setObjectName(QStringLiteral("tabItens"));
    {
        auto* l = new QVBoxLayout(tabItens_);
        auto* b = new QHBoxLayout;
        auto* btnVoltar = botao(QStringLiteral("btnVoltar"), QStringLiteral("Voltar"));
        auto* btnSinc = botao(QStringLiteral("btnSincroniza"), QStringLiteral("Sincronizar"));
        auto* btnAtu = botao(QStringLiteral("btnAtualizar"), QStringLiteral("Atualizar"));
        for (QPushButton* x : {btnVoltar, btnSinc, btnAtu})
            b->addWidget(x);
        b->addStretch();
        l->addLayout(b);

        auto* campos = new QGridLayout;
        // Puts the label at the given row and the field in the row below, so a line of fields
        // takes two grid rows: the first line uses rows 0 and 1, the second starts at row 2.
        auto edit = [&](const QString& nome, const QString& rotulo, int linha, int col) {
            auto* e = new ExitLineEdit;
            e->setObjectName(nome);
            campos->addWidget(new QLabel(rotulo), linha, col);
            campos->addWidget(e, linha + 1, col);
            return e;
        };
        edtDescricao_ = edit(QStringLiteral("edtDescricao"), QStringLiteral("Descrição do prodto"), 0, 0);
        edtCusto_ = edit(QStringLiteral("edtCusto"), QStringLiteral("R$ Custo Un."), 0, 1);
        edtLucro_ = edit(QStringLiteral("edtLucro"), QStringLiteral("% Lucro"), 0, 2);
        edtVenda_ = edit(QStringLiteral("edtVenda"), QStringLiteral("R$ Venda Un."), 0, 3);
        edtCodBarras_ = edit(QStringLiteral("edtCodBarras"), QStringLiteral("Cod. Barra"), 2, 0);
        edtUnCom_ = edit(QStringLiteral("edtUnCom"), QStringLiteral("Un. Com."), 2, 1);
        edtQtd_ = edit(QStringLiteral("edtQtd"), QStringLiteral("Qtd."), 2, 2);
        campos->setColumnStretch(0, 3);
        l->addLayout(campos);

        auto* nav = new QHBoxLayout;
        auto* navegador = new QWidget;
        navegador->setObjectName(QStringLiteral("navItens"));
        auto* nl = new QHBoxLayout(navegador);
        nl->setContentsMargins(0, 0, 0, 0);
        struct NavBtn {
            const char* nome;
            const char* texto;
            int tecla; // 0: the same as a button beside it
        };
        const NavBtn navs[] = {{"navPrimeiro", "|<", int(Qt::ControlModifier) | int(Qt::Key_Home)},
                               {"navAnterior", "<", int(Qt::ControlModifier) | int(Qt::Key_PageUp)},
                               {"navProximo", ">", int(Qt::ControlModifier) | int(Qt::Key_PageDown)},
                               {"navUltimo", ">|", int(Qt::ControlModifier) | int(Qt::Key_End)},
                               {"navExcluir", "-", int(Qt::AltModifier) | int(Qt::Key_E)},
                               {"navGravar", "✓", int(Qt::AltModifier) | int(Qt::Key_G)},
                               {"navCancelar", "✗", int(Qt::AltModifier) | int(Qt::Key_X)},
                               {"navAtualizar", "↻", 0}};
        for (const NavBtn& n : navs) {
            auto* x = botao(QString::fromLatin1(n.nome), QString::fromUtf8(n.texto));
            x->setFixedWidth(34);
            nl->addWidget(x);
            if (n.tecla)
                giveKey(x, QKeySequence(n.tecla));
            // Copied into the lambda by value, because navs and n are gone when the button is
            // clicked.
            const QString nome = QString::fromLatin1(n.nome);
            connect(x, &QPushButton::clicked, this, [this, nome] {
                // Row count and position are read at the click, since reloads change both. With no
                // current row cur is -1, so "next" goes to row 0 and "previous" asks for -2, which
                // vai ignores.
                const int rows = conferencia_->rowCount();
                const int cur =
                    gridConferencia_->currentIndex().isValid() ? gridConferencia_->currentIndex().row() : -1;
                // Out-of-range targets are dropped, so "previous" on the first row, "next" on the
                // last and any move in an empty grid do nothing. A real move changes the current
                // row, and that signal loads the fields through mostraItem.
                auto vai = [&](int r) {
                    if (r >= 0 && r < rows)
                        gridConferencia_->selectRow(r);
                };
                if (nome == u"navPrimeiro")
                    vai(0);
                else if (nome == u"navAnterior")
                    vai(cur - 1);
                else if (nome == u"navProximo")
                    vai(cur + 1);
                else if (nome == u"navUltimo")
                    vai(rows - 1);
                else if (nome == u"navGravar")
                    salvaItemAtual(0);
                else if (nome == u"navCancelar")
                    mostraItem();
                else if (nome == u"navAtualizar")
                    atualizar();
                else if (nome == u"navExcluir" && itemId_ > 0
                         && ctx_.dialogs.question(QStringLiteral("Excluir o item selecionado?"))) {
                    // Reached with an item loaded and the question answered yes; the id is tested
                    // first, so an empty form is not asked about.
                    try {
                        imp_.excluiItem(itemId_);
                    } catch (const DbError& e) {
                        showError(ctx_.dialogs, e, QStringLiteral("Erro ao excluir item. "));
                    }
                    // Runs after a failed delete as well, so the grid shows what the database
                    // holds. After a successful one the old id is no longer found and
                    // selecionaItem falls back to the first row.
                    ListaItens();
                    mostraMensagem();
                }
            });
        }
        nav->addWidget(navegador);
        auto* btnDividir = botao(QStringLiteral("btnDividir"), QStringLiteral("Fracionar item"));
        nav->addWidget(btnDividir);
        nav->addStretch();
        l->addLayout(nav);

        gridConferencia_ = grade(QStringLiteral("gridConferencia"));
        l->addWidget(gridConferencia_, 1);

        auto* rodape = new QHBoxLayout;
        rodape->addWidget(new QLabel(QStringLiteral("Porcentagem de lucro para todos os itens:")));
        edtPorcentagem_ = new ExitLineEdit;
        edtPorcentagem_->setObjectName(QStringLiteral("edtPorcentagem"));
        edtPorcentagem_->setMaximumWidth(100);
        rodape->addWidget(edtPorcentagem_);
        rodape->addStretch();
        l->addLayout(rodape);

        connect(btnVoltar, &QPushButton::clicked, this, &TfrmImportaXML::voltar);
        connect(btnSinc, &QPushButton::clicked, this, &TfrmImportaXML::sincroniza);
        connect(btnAtu, &QPushButton::clicked, this, &TfrmImportaXML::atualizar);
        connect(btnDividir, &QPushButton::clicked, this, &TfrmImportaXML::dividir);
        giveKey(btnVoltar, QKeySequence(Qt::AltModifier | Qt::Key_V));
        giveKey(btnSinc, QKeySequence(Qt::AltModifier | Qt::Key_S));
        giveKey(btnAtu, QKeySequence(Qt::AltModifier | Qt::Key_A));
        giveKey(btnDividir, QKeySequence(Qt::AltModifier | Qt::Key_F));
        // Leaving one of these fields saves the row as typed. Margin and price have their own
        // modes below because each is worked out from the other.
        for (ExitLineEdit* e : {edtDescricao_, edtCusto_, edtCodBarras_, edtUnCom_, edtQtd_})
            connect(e, &ExitLineEdit::exited, this, [this] { salvaItemAtual(0); });
        connect(edtLucro_, &ExitLineEdit::exited, this, [this] { salvaItemAtual(1); });
        connect(edtVenda_, &ExitLineEdit::exited, this, [this] { salvaItemAtual(2); });
        connect(edtPorcentagem_, &ExitLineEdit::exited, this, &TfrmImportaXML::porcentagemTodos);
    }
    paginas_->addWidget(tabItens_);

    // The models belong to the form and stay for its lifetime; reloads give them a new query
    // instead of replacing them, which keeps the delegates and signal connections valid.
    notas_ = new CalcQueryModel(this);
    itens_ = new CalcQueryModel(this);
    conferencia_ = new CalcQueryModel(this);
    gridNotas_->setModel(notas_);
    gridItens_->setModel(itens_);
    gridConferencia_->setModel(conferencia_);
    auto* dinheiro = new MoneyDelegate(this);
    for (int c : {4})
        gridNotas_->setItemDelegateForColumn(c, dinheiro);
    gridNotas_->setItemDelegateForColumn(1, new DocumentoDelegate(this)); // "CNPJ"
    // Valor Un. and Valor Total; "qtd" between them keeps the default display.
    for (int c : {1, 3})
        gridItens_->setItemDelegateForColumn(c, dinheiro);
    // IBS and CBS in the shop's number format.
    auto* aliquota = new MoneyDelegate(this, 4);
    // Looked up by name, so inserting a column in kItens or kNotas does not shift the format to a
    // neighbour.
    for (const char* c : {"vBC_ibscbs", "vIBSUF", "vIBSMun", "vIBS", "vCBS"})
        gridItens_->setItemDelegateForColumn(coluna(kItens, c), dinheiro);
    for (const char* c : {"pIBSUF", "pIBSMun", "pCBS"})
        gridItens_->setItemDelegateForColumn(coluna(kItens, c), aliquota);
    for (const char* c : {"vBCIBSCBS", "vIBS", "vCBS"})
        gridNotas_->setItemDelegateForColumn(coluna(kNotas, c), dinheiro);
    // Positions in kConferencia, with the hidden id as column 0: cost, margin, sale price and the
    // three totals. Column 5, the quantity, is left out.
    for (int c : {2, 3, 4, 6, 7, 8})
        gridConferencia_->setItemDelegateForColumn(c, dinheiro);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would be to the old one.
    connect(gridNotas_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { listaDetalhe(); });
    connect(gridConferencia_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { mostraItem(); });

    // The first load comes last because it works on the models, grids and edit fields created
    // above.
    paginas_->setCurrentWidget(tabNotas_);
    ListaItens();
    mostraMensagem();
}

// Shows the pending text, if there is one. MENSSAGEM holds a single text, so of several errors set
// before this call the last is the one shown.
void TfrmImportaXML::mostraMensagem()
{
    if (imp_.MENSSAGEM.isEmpty())
        return;
    // Taken out and cleared before the dialog opens, so a call made while it is up finds nothing
    // to repeat.
    const QString m = imp_.MENSSAGEM;
    imp_.MENSSAGEM.clear();
    ctx_.dialogs.message(m);
}

// Reloads the invoices, then the items of the current one, then the conference. The invoice grid
// keeps its place by row number, the conference by item id. A DbError in one list is stored in
// MENSSAGEM and the remaining lists are still loaded.
void TfrmImportaXML::ListaItens()
{
    // Read before setQuery, because the reload drops the current index.
    const int notaAtual = gridNotas_->currentIndex().isValid() ? gridNotas_->currentIndex().row() : 0;
    try {
        notas_->setQuery(imp_.listaNotas(listaCampos(kNotas)));
        titulos(notas_, kNotas);
        // The last column is the id, hidden from view but still available through record().
        gridNotas_->hideColumn(int(kNotas.size()) - 1);
    } catch (const DbError& e) {
        imp_.MENSSAGEM = QStringLiteral("Erro ao listar XML Entrada. ") + e.text();
    }
    // Clamped for a list that has become shorter: with row 5 remembered and 4 rows left, min(5, 3)
    // selects row 3.
    if (notas_->rowCount() > 0)
        gridNotas_->selectRow(std::min(notaAtual, notas_->rowCount() - 1));
    // Called directly because an empty invoice list selects nothing and so sends no signal, which
    // would leave the items of an earlier invoice in the grid.
    listaDetalhe();
    try {
        conferencia_->setQuery(imp_.listaConferencia());
        // Headings are set by position and have to match the order of the query's columns.
        // mostraItem is unaffected, as it reads the record by field name.
        for (int i = 0; i < int(std::size(kConferencia)); ++i)
            conferencia_->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(kConferencia[i]));
        gridConferencia_->hideColumn(0);
        gridConferencia_->setColumnWidth(1, 320);
    } catch (const DbError& e) {
        imp_.MENSSAGEM = QStringLiteral("Erro ao listar itens. ") + e.text();
    }
    // The edited item is found again by id, since its row number can differ after the reload.
    selecionaItem(itemId_);
}

// Loads the items of the current invoice, matched by its key. Runs on a change of row and from
// ListaItens. Without a current row the query still runs, with an empty key.
void TfrmImportaXML::listaDetalhe()
{
    const QModelIndex cur = gridNotas_->currentIndex();
    const QString chave =
        cur.isValid() ? notas_->record(cur.row()).value(QStringLiteral("chave_nfe")).toString() : QString();
    try {
        itens_->setQuery(imp_.listaItensNota(listaCampos(kItens), chave));
        titulos(itens_, kItens);
    } catch (const DbError& e) {
        imp_.MENSSAGEM = QStringLiteral("Erro ao listar XML Enrtada Itens. ") + e.text();
    }
}

// Selects the row with this id and loads it. An id that is gone, or 0, gives the first row; an
// empty list gives no selection.
void TfrmImportaXML::selecionaItem(int id)
{
    int linha = conferencia_->rowCount() > 0 ? 0 : -1;
    for (int r = 0; r < conferencia_->rowCount(); ++r)
        if (conferencia_->record(r).value(0).toInt() == id) {
            linha = r;
            break;
        }
    if (linha >= 0)
        gridConferencia_->selectRow(linha);
    // Selecting the row that is already current sends no signal, and an empty list selects
    // nothing, so the fields are filled or cleared here in both cases.
    mostraItem();
}

// Copies the current conference row into the edit fields and records its id in itemId_, the id
// that saves, splits and deletes act on.
void TfrmImportaXML::mostraItem()
{
    const QModelIndex cur = gridConferencia_->currentIndex();
    if (!cur.isValid() || cur.row() >= conferencia_->rowCount()) {
        // Id 0 means nothing is loaded; salvaItemAtual and dividir return at once on it, so the
        // cleared fields cannot be written to a row.
        itemId_ = 0;
        for (ExitLineEdit* e : {edtDescricao_, edtCusto_, edtVenda_, edtLucro_, edtCodBarras_, edtUnCom_, edtQtd_})
            e->clear();
        return;
    }
    const QSqlRecord r = conferencia_->record(cur.row());
    itemId_ = r.value(QStringLiteral("id")).toInt();
    edtDescricao_->setText(r.value(QStringLiteral("descricao")).toString());
    edtCusto_->setText(money::formatNumber(r.value(QStringLiteral("valor_un")).toDouble(), 2));
    edtVenda_->setText(money::formatNumber(r.value(QStringLiteral("valor_venda")).toDouble(), 2));
    edtLucro_->setText(money::formatNumber(r.value(QStringLiteral("porcentagem")).toDouble(), 2));
    edtCodBarras_->setText(r.value(QStringLiteral("ean")).toString());
    edtUnCom_->setText(r.value(QStringLiteral("uCom")).toString());
    // Quantities get three places, money and margin two.
    edtQtd_->setText(money::formatNumber(r.value(QStringLiteral("qtd")).toDouble(), 3));
}

// Reads a field as a number from 0 to 99999999, both ends included. A blank field counts as 0 and
// is accepted. On refusal it warns, naming the field, and returns false; v has been written by
// then and must not be used.
bool TfrmImportaXML::numero(ExitLineEdit* e, double& v, const QString& campo)
{
    bool ok = false;
    const QString t = e->text().trimmed();
    v = t.isEmpty() ? 0 : money::parseNumber(t, &ok);
    if (t.isEmpty())
        ok = true;
    // isfinite is needed for NaN, for which both range comparisons are false.
    if (!ok || v < 0 || !std::isfinite(v) || v > 99999999) {
        ctx_.dialogs.message(QStringLiteral("Valor inválido em %1: \"%2\".").arg(campo, e->text()),
                             MessageKind::Warning);
        return false;
    }
    return true;
}

// Saves the edit fields to the loaded item and reloads. Mode 0 stores them as typed, mode 1 works
// out the sale price from cost and margin, mode 2 the margin from cost and price. Under mode 0 a
// new cost leaves margin and price as they stand in their fields.
void TfrmImportaXML::salvaItemAtual(int modo)
{
    // busy_ is set while ListaItens runs, so a field left during the reload does not start a
    // second save.
    if (itemId_ <= 0 || busy_)
        return;
    StagedItemEdit e;
    e.descricao = edtDescricao_->text();
    e.ean = edtCodBarras_->text().trimmed();
    e.uCom = edtUnCom_->text().trimmed();
    // Evaluation stops at the first bad field, so the user gets one warning, not four.
    if (!numero(edtCusto_, e.valorUn, QStringLiteral("R$ Custo Un."))
        || !numero(edtVenda_, e.valorVenda, QStringLiteral("R$ Venda Un."))
        || !numero(edtLucro_, e.porcentagem, QStringLiteral("% Lucro"))
        || !numero(edtQtd_, e.qtd, QStringLiteral("Qtd."))) {
        mostraItem(); // the row keeps its values
        return;
    }
    // The derived value replaces the typed one before the save, so the row gets a price and margin
    // that belong together.
    if (modo == 1)
        e.valorVenda = purchases::precoVenda(e.valorUn, e.porcentagem);
    // Fails for a zero cost, on which no margin can be based. Nothing is saved and the fields go
    // back to the row's values.
    if (modo == 2 && !purchases::porcentagemDe(e.valorUn, e.valorVenda, e.porcentagem)) {
        ctx_.dialogs.message(QStringLiteral("Não é possível calcular a porcentagem com o custo zerado."),
                             MessageKind::Warning);
        mostraItem();
        return;
    }
    try {
        purchases::salvaItem(ctx_.dm, ctx_.session.COD_EMPRESA, itemId_, e);
    } catch (const DbError& err) {
        ctx_.dialogs.message(QStringLiteral("Erro ao salvar item. ") + err.text(), MessageKind::Error);
    }
    // The reload follows a failed save too, which puts the stored values back in the fields.
    busy_ = true;
    ListaItens();
    busy_ = false;
    mostraMensagem();
}

// Breaks a pack into its single units: the unit text yields letters and a factor k, cost is
// divided by k and quantity multiplied by it. With k = 12, 2 packs at 24.00 become 24 units at
// 2.00, and the total cost stays 48.00.
void TfrmImportaXML::dividir()
{
    if (itemId_ <= 0)
        return;
    QString letras;
    int k = 0;
    // Comes first because k divides the cost below; past this point it must not be zero.
    if (!purchases::divideUnidade(edtUnCom_->text().trimmed(), letras, k)) {
        ctx_.dialogs.message(QStringLiteral("Não é possível fracionar esse item."));
        return;
    }
    double q = 0;
    double custo = 0;
    double lucro = 0;
    if (!numero(edtQtd_, q, QStringLiteral("Qtd.")) || !numero(edtCusto_, custo, QStringLiteral("R$ Custo Un."))
        || !numero(edtLucro_, lucro, QStringLiteral("% Lucro")))
        return;
    // Only a whole number of packs can be split: 2 passes, 2.5 is refused with a warning and
    // nothing is saved.
    if (q != std::floor(q)) {
        ctx_.dialogs.message(QStringLiteral("A quantidade \"%1\" não é um número inteiro.").arg(edtQtd_->text()),
                             MessageKind::Warning);
        return;
    }
    StagedItemEdit e;
    e.descricao = edtDescricao_->text();
    e.ean = edtCodBarras_->text().trimmed();
    // The letters alone are stored, so the saved unit no longer carries the factor already applied
    // to cost and quantity.
    e.uCom = letras;
    e.valorUn = custo / k;
    e.porcentagem = lucro;
    // Worked out from the new unit cost and the same margin; the price in edtVenda_ is not read.
    e.valorVenda = purchases::precoVenda(e.valorUn, lucro);
    e.qtd = q * k;
    try {
        purchases::salvaItem(ctx_.dm, ctx_.session.COD_EMPRESA, itemId_, e);
    } catch (const DbError& err) {
        ctx_.dialogs.message(QStringLiteral("Erro ao salvar item. ") + err.text(), MessageKind::Error);
    }
    ListaItens();
}

// Applies one margin to the staged items when the field is left, then reloads the grids to show
// the result.
void TfrmImportaXML::porcentagemTodos()
{
    const QString t = edtPorcentagem_->text().trimmed();
    // A blank field means no change. numero would read it as 0, and merely passing through the
    // field would then set a zero margin.
    if (t.isEmpty() || busy_)
        return;
    double p = 0;
    if (!numero(edtPorcentagem_, p, QStringLiteral("Porcentagem de lucro para todos os itens:")))
        return;
    edtPorcentagem_->setText(money::formatNumber(p, 0));
    try {
        imp_.PorcentagemGeral(p);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    // Same guard as in salvaItemAtual: leaving a field during the reload must not save.
    busy_ = true;
    ListaItens();
    busy_ = false;
    mostraMensagem();
}

// Imports the chosen files, adds the run's log lines to the memo and reloads. Closing the file
// dialog without a choice changes nothing.
void TfrmImportaXML::importa()
{
    const QStringList files =
        ctx_.dialogs.openFiles(QStringLiteral("Importa Xml's"), QString(), QStringLiteral("Xmls das NFes (*.xml)"));
    if (files.isEmpty())
        return;
    progresso_->setRange(0, int(files.size()));
    progresso_->setValue(0);
    // Comes before the run because the callback processes events: with the pages disabled, a click
    // there cannot start a second job inside the first.
    emAndamento(true);
    const QStringList memo = imp_.importaArquivos(files, [this](int done, int) {
        // The bar's range is already the number of files, so the callback's second argument is not
        // needed. Processing events here repaints the bar and delivers a click on "Cancelar".
        progresso_->setValue(done);
        QApplication::processEvents();
    });
    emAndamento(false);
    // Appended, so the log of earlier imports stays above.
    for (const QString& linha : memo)
        memo_->appendPlainText(linha);
    ListaItens();
    mostraMensagem();
}

void TfrmImportaXML::emAndamento(bool sim)
{
    // Only "Cancelar" answers while a run lets the window repaint.
    paginas_->setEnabled(!sim);
    progresso_->setVisible(sim);
    cancelaProgresso_->setVisible(sim);
    // Enabled afresh for each run, because a click on the button disables it.
    cancelaProgresso_->setEnabled(sim);
}

void TfrmImportaXML::limparTabelas()
{
    imp_.LimpaTabelas();
    // Forgets the edited item before the reload, so selecionaItem does not look for an id from the
    // cleared tables.
    itemId_ = 0;
    ListaItens();
    mostraMensagem();
}

// Prints the selected invoice from its stored XML, not from the staged columns: the file is read
// again, the invoice with the same key is laid out and the preview opens.
void TfrmImportaXML::visualizaNota()
{
    const QModelIndex cur = gridNotas_->currentIndex();
    if (!cur.isValid())
        return;
    const int id = notas_->record(cur.row()).value(QStringLiteral("id")).toInt();
    try {
        // Gives the XML and the invoice key, or nothing, in which case no preview opens.
        const auto arquivo = imp_.arquivoNota(id);
        if (!arquivo)
            return;
        const QString& chave = arquivo->second;
        // A file may hold a batch: the staged row is the invoice with its key.
        for (const nfe::Invoice& nota : nfe::read(arquivo->first))
            if (nota.chave == chave) {
                // The first invoice with the key is shown and the search ends, so a key repeated
                // in the batch opens one window.
                auto* p = print::showPreview(purchases::preparaDanfe(nota, reportTemplate(QStringLiteral("DANFE.fr3"))),
                                             ctx_.dialogs, this);
                p->setWindowTitle(QStringLiteral("Visualizar Nota"));
                return;
            }
        // Reached when the file was read but none of its invoices has the staged key.
        ctx_.dialogs.message(QStringLiteral("A nota não foi encontrada no XML importado."), MessageKind::Error);
    } catch (const DbError& e) {
        // Three sources can fail here: the database, the stored XML and the report template. They
        // end in the same error dialog, and no preview is shown.
        showError(ctx_.dialogs, e);
    } catch (const nfe::NfeError& e) {
        showError(ctx_.dialogs, e);
    } catch (const print::ReportError& e) {
        showError(ctx_.dialogs, e);
    }
}

// Opens the conference with the filter as it stands; voltar and atualizar are the ones that put it
// back to All.
void TfrmImportaXML::conferencia()
{
    paginas_->setCurrentWidget(tabItens_);
    ListaItens();
    mostraMensagem();
}

void TfrmImportaXML::voltar()
{
    // Set before ListaItens, which reloads the conference even though the other page is about to
    // be shown.
    imp_.filtro = ConferenceFilter::All;
    paginas_->setCurrentWidget(tabNotas_);
    ListaItens();
}

// Drops the filter and reloads. Serves both "Atualizar" and the refresh button of the navigator.
void TfrmImportaXML::atualizar()
{
    imp_.filtro = ConferenceFilter::All;
    ListaItens();
    mostraMensagem();
}

// Runs VerificaGtin over the staged items with progress shown, then reloads the lists and shows
// the message it left.
void TfrmImportaXML::sincroniza()
{
    // A range of 0 to 0 makes the bar a busy indicator; the first callback replaces it with the
    // real total.
    progresso_->setRange(0, 0);
    emAndamento(true);
    try {
        imp_.VerificaGtin([this](int done, int total) {
            progresso_->setRange(0, total);
            progresso_->setValue(done);
            QApplication::processEvents();
        });
    } catch (const DbError& e) {
        // Text left by the interrupted run is dropped so that the exception is what gets reported.
        // The pages are enabled before the dialog opens.
        imp_.MENSSAGEM.clear();
        emAndamento(false);
        showError(ctx_.dialogs, e);
        ListaItens();
        return;
    }
    emAndamento(false);
    // With no item remembered, the reloaded conference opens on its first row.
    itemId_ = 0;
    ListaItens();
    mostraMensagem();
}

} // namespace mercalo

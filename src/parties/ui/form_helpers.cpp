/*
 * Builds the input widgets, the search and form pages, and the postal-code lookup that register
 * screens share. A screen calls beginRegisterPages(), puts its fields into the returned grid
 * layout, and then calls finishRegisterPages(), which creates the form buttons; signals can be
 * connected to those buttons only after that. Search results go in through limparGrid(),
 * adicionarLinha() and concluirPesquisa(), and idAtual() reads back the id stored with the row.
 * CepLookup watches the postal-code field and fills the other address fields when its client
 * answers.
 */
#include "parties/ui/form_helpers.h"

#include "parties/address_fill.h"
#include "platform/cep_client.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mercalo::parties_ui {

namespace {
// Sentinel for "no date": it is the minimum of the date edits and is turned back into a null QDate
// on reading. 1 January 1900 itself can therefore not be entered as a real date.
const QDate kSemData(1900, 1, 1);
}

QLineEdit* edit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(maxLength);
    return e;
}

QLineEdit* maskedEdit(QWidget* parent, const char* name, const QString& mask)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setInputMask(mask);
    return e;
}

// Returns the whole text as soon as one digit is found. An untouched "99999-999" mask reads as "-"
// and gives an empty value, while a partly typed "12" reads as "12-" and is returned like that, so
// a non-empty result does not mean a complete one.
QString maskedValue(const QLineEdit* e)
{
    const QString t = e->text();
    for (QChar c : t)
        if (c.isDigit())
            return t;
    return {};
}

// The empty entry has to stay at index 0, because setUf() falls back to that index.
QComboBox* ufCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItem(QString());
    for (const char* uf : {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                           "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"})
        c->addItem(QLatin1String(uf));
    return c;
}

// Trims and uppercases first because findText() matches case by default: " sp " selects "SP". A
// code that is not in the list, or an empty one, selects the blank entry instead of leaving the
// previous state showing.
void setUf(QComboBox* c, const QString& uf)
{
    const int i = c->findText(uf.trimmed().toUpper());
    c->setCurrentIndex(i < 0 ? 0 : i);
}

namespace {

// An empty optional date shows no sections to type into: a whole date typed
// into it is taken at once (see acceptTypedDate); its calendar opens on the
// current month instead of the lowest date.
class CalendarOnToday : public QObject {
public:
    // Parented to the edit, which therefore deletes the filter. The clock is kept by reference and
    // must outlive the edit.
    CalendarOnToday(QDateEdit* edit, const Clock& clock) : QObject(edit), edit_(edit), clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && edit_->date() == kSemData)
            if (auto* cal = qobject_cast<QCalendarWidget*>(watched)) {
                // Only the visible page changes here, so the edit still holds the sentinel until
                // the operator picks a day. A real date skips this branch and the calendar opens
                // on its month.
                const QDate hoje = clock_.today();
                cal->setCurrentPage(hoje.year(), hoje.month());
            }
        // Returning false lets the calendar handle its own show event as usual.
        return false;
    }

private:
    QDateEdit* edit_;
    const Clock& clock_;
};

} // namespace

// The sentinel is both the minimum and the starting date, and Qt shows the special text in place
// of the minimum, which makes the field look blank. The minimum, the initial date and the test
// passed to acceptTypedDate() must keep using the same value.
QDateEdit* optionalDate(QWidget* parent, const char* name, const Clock& clock)
{
    auto* e = new QDateEdit(parent);
    e->setObjectName(QLatin1String(name));
    // Has to come before calendarWidget() below, which returns null while the popup is off.
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setMinimumDate(kSemData);
    // A single space, because Qt takes an empty string as "no special text" and would then show
    // 01/01/1900.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kSemData);
    e->calendarWidget()->installEventFilter(new CalendarOnToday(e, clock));
    acceptTypedDate(e, [e] { return e->date() == kSemData; });
    return e;
}

void setOptionalDate(QDateEdit* e, const QDate& d)
{
    e->setDate(d.isValid() ? d : kSemData);
}

// Counterpart of setOptionalDate(): the sentinel comes back as a null QDate, so "no date" survives
// a round trip. The pointer is not const because interpreting pending text can change the edit's
// date.
QDate optionalDateValue(QDateEdit* e)
{
    // A date typed but not yet committed (the focus still in the field) counts.
    e->interpretText();
    return e->date() == kSemData ? QDate() : e->date();
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The cast is unchecked, so callers must pass a focus event; CepLookup tests the event type first.
// The same holds for saidaReal().
bool saidaPorTeclado(QEvent* e)
{
    return static_cast<QFocusEvent*>(e)->reason() == Qt::TabFocusReason;
}

bool saidaReal(QEvent* e)
{
    const auto r = static_cast<QFocusEvent*>(e)->reason();
    return r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
}

// Each logical row covers two grid rows, label above widget: row 3 uses grid rows 6 and 7. The
// label takes the widget's parent, so the widget must already be parented to the form page.
void addField(QGridLayout* g, int row, int col, const QString& label, QWidget* w, int span)
{
    auto* l = new QLabel(label, w->parentWidget());
    l->setBuddy(w);
    g->addWidget(l, row * 2, col, 1, span);
    g->addWidget(w, row * 2 + 1, col, 1, span);
}

// Links neighbours pairwise, so {a, b, c} sets a to b and then b to c. The links are made front to
// back because each one builds on the one before.
void tabOrder(std::initializer_list<QWidget*> ordem)
{
    QWidget* anterior = nullptr;
    for (QWidget* w : ordem) {
        if (anterior)
            QWidget::setTabOrder(anterior, w);
        anterior = w;
    }
}

// Leaves the four form-page buttons null until finishRegisterPages() runs, so botoes() must not be
// called before that.
RegisterPages beginRegisterPages(QWidget* screen, const char* objectName, const QString& title,
                                 const QStringList& criterios, const char* gridName, const QStringList& colunas)
{
    RegisterPages p;
    screen->setObjectName(QLatin1String(objectName));
    screen->setWindowTitle(title);

    auto* root = new QVBoxLayout(screen);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new ScreenHeader(title, screen);
    QPushButton* fechar = header->closeButton();
    fechar->setFocusPolicy(Qt::NoFocus); // Tab stays within the form's fields
    root->addWidget(header);
    QObject::connect(fechar, &QPushButton::clicked, screen, &QWidget::close);

    p.pages = new QTabWidget(screen);
    p.pages->setObjectName(QStringLiteral("Page_control"));
    root->addWidget(p.pages, 1);

    // Search page.
    p.tsPesquisar = new QWidget(p.pages);
    p.tsPesquisar->setObjectName(QStringLiteral("ts_pesquisar"));
    auto* sp = new QVBoxLayout(p.tsPesquisar);
    auto* top = new QHBoxLayout;
    p.btnCadastrarNovo = button(p.tsPesquisar, "btn_cadastrar_novo", QStringLiteral("Novo"));
    p.btnAlterar = button(p.tsPesquisar, "btn_alterar", QStringLiteral("Alterar"));
    auto* rg = new QGroupBox(QStringLiteral("Pesquisar por?"), p.tsPesquisar);
    rg->setObjectName(QStringLiteral("rg_pesquisa"));
    auto* rgl = new QGridLayout(rg);
    p.rgPesquisa = new QButtonGroup(rg);
    // The button's id is its index in criterios, so the order of that list decides which id a
    // criterion has. Buttons fill two columns: index 3 goes to row 1, column 1.
    for (int i = 0; i < criterios.size(); ++i) {
        auto* r = new QRadioButton(criterios[i], rg);
        p.rgPesquisa->addButton(r, i);
        rgl->addWidget(r, i / 2, i % 2);
    }
    // Needs at least one criterion, since button(0) is null for an empty group.
    p.rgPesquisa->button(0)->setChecked(true);
    auto* box = new QGroupBox(QStringLiteral("Digite para pesquisar"), p.tsPesquisar);
    auto* bl = new QHBoxLayout(box);
    p.edtPesquisa = edit(box, "edt_pesquisa", 100);
    p.btnPesquisar = button(box, "btn_pesquisar", QStringLiteral("Pesquisar"));
    bl->addWidget(p.edtPesquisa, 1);
    bl->addWidget(p.btnPesquisar);
    top->addWidget(p.btnCadastrarNovo);
    top->addWidget(p.btnAlterar);
    top->addWidget(rg);
    top->addWidget(box, 1);
    sp->addLayout(top);
    p.grid = new QTableView(p.tsPesquisar);
    p.grid->setObjectName(QLatin1String(gridName));
    p.model = new QStandardItemModel(0, int(colunas.size()), p.grid);
    p.model->setHorizontalHeaderLabels(colunas);
    p.grid->setModel(p.model);
    p.grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    p.grid->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(p.grid);
    // Enabling sorting sorts at once by the column the indicator names. Setting it to -1 first
    // keeps rows in the order they were added until a header is clicked.
    p.grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    p.grid->setSortingEnabled(true);
    p.grid->verticalHeader()->hide();
    p.grid->horizontalHeader()->setStretchLastSection(true);
    sp->addWidget(p.grid, 1);
    p.pages->addTab(p.tsPesquisar, QStringLiteral("Pesquisar"));

    // Form page; the screen adds its fields.
    p.tsCadastro = new QWidget(p.pages);
    p.tsCadastro->setObjectName(QStringLiteral("ts_cadastro"));
    new QVBoxLayout(p.tsCadastro);
    // Has no parent yet; finishRegisterPages() adds it to the page's layout, which then owns it.
    p.campos = new QGridLayout;
    return p;
}

// Call once, after the fields are in place: it appends the button row below them and adds the form
// as the second tab.
void finishRegisterPages(RegisterPages& p)
{
    // The unchecked cast relies on beginRegisterPages() having installed a QVBoxLayout on this
    // page.
    auto* fp = static_cast<QVBoxLayout*>(p.tsCadastro->layout());
    fp->addLayout(p.campos);
    auto* bb = new QHBoxLayout;
    p.btnNovo = button(p.tsCadastro, "btn_novo", QStringLiteral("Novo"));
    p.btnSalvar = button(p.tsCadastro, "btn_salvar", QStringLiteral("Salvar"));
    p.btnCancelar = button(p.tsCadastro, "btn_cancelar", QStringLiteral("Cancelar"));
    p.btnExcluir = button(p.tsCadastro, "btn_excluir", QStringLiteral("Excluir"));
    for (auto* b : {p.btnNovo, p.btnSalvar, p.btnCancelar, p.btnExcluir})
        bb->addWidget(b);
    // One page shows at a time, so both "Novo" buttons may share their key.
    const std::pair<QPushButton*, Qt::Key> keys[] = {
        {p.btnCadastrarNovo, Qt::Key_N}, {p.btnAlterar, Qt::Key_A}, {p.btnPesquisar, Qt::Key_P},
        {p.btnNovo, Qt::Key_N},          {p.btnSalvar, Qt::Key_S},  {p.btnCancelar, Qt::Key_C},
        {p.btnExcluir, Qt::Key_E},
    };
    for (const auto& [b, key] : keys)
        giveKey(b, QKeySequence(Qt::AltModifier | key));
    bb->addStretch();
    fp->addLayout(bb);
    fp->addStretch();
    p.pages->addTab(p.tsCadastro, QStringLiteral("Cadastro"));
    // Index 1 is the form, because the search page was added first.
    p.pages->setTabVisible(1, false);
    // The buttons switch pages; a tab strip would only offer a way out of an
    // unsaved edit.
    if (auto* tabs = p.pages->findChild<QTabBar*>())
        tabs->hide();
    // Tab would stop at the hidden strip and go no further.
    p.pages->setFocusPolicy(Qt::NoFocus);
    p.pages->setCurrentWidget(p.tsPesquisar);
}

// Reads column 0 whichever column is current, since adicionarLinha() stores the id only there.
// Sorting moves the items themselves, so the id stays with its row.
int RegisterPages::idAtual() const
{
    const QModelIndex i = grid->currentIndex();
    if (!i.isValid())
        return 0;
    return model->index(i.row(), 0).data(Qt::UserRole).toInt();
}

void RegisterPages::mostrarPesquisa()
{
    pages->setCurrentWidget(tsPesquisar);
    edtPesquisa->setFocus();
}

void RegisterPages::mostrarCadastro()
{
    pages->setCurrentWidget(tsCadastro);
}

void RegisterPages::exibir()
{
    pages->setTabVisible(1, false);
    mostrarPesquisa();
}

void RegisterPages::botoes(bool novo, bool salvar, bool cancelar, bool excluir)
{
    btnNovo->setEnabled(novo);
    btnSalvar->setEnabled(salvar);
    btnCancelar->setEnabled(cancelar);
    btnExcluir->setEnabled(excluir);
}

// Removes rows only; clear() on the model would drop the column headings too.
void RegisterPages::limparGrid()
{
    model->removeRows(0, model->rowCount());
}

// Needs at least one value, because the id is attached to the first item. The model takes
// ownership of the items.
void RegisterPages::adicionarLinha(int id, const QStringList& valores)
{
    QList<QStandardItem*> row;
    for (const QString& v : valores)
        row << new QStandardItem(v);
    row[0]->setData(id, Qt::UserRole);
    model->appendRow(row);
}

// Resets the sort arrow left by an earlier header click, since the new rows are in the order they
// were added. Selecting the first row makes idAtual() valid straight away and lets the keyboard
// work on the grid.
void RegisterPages::concluirPesquisa(Dialogs& dialogs)
{
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (model->rowCount() == 0) {
        dialogs.message(QStringLiteral("Nenhum Registro Encontrado!"));
        return;
    }
    grid->setCurrentIndex(model->index(0, 0));
    grid->setFocus();
}

// Copies the struct but not the widgets, so the fields must still exist whenever a lookup answers.
CepLookup::CepLookup(CepClient* cep, Dialogs& dialogs, const CamposEndereco& campos, QObject* parent)
    : QObject(parent), cep_(cep), dialogs_(dialogs), campos_(campos)
{
    campos_.cep->installEventFilter(this);
}

// Checks the event type before the helpers that cast to a focus event. Leaving with Tab starts the
// lookup and moves on to the number field; leaving with a click starts it too but keeps the focus
// where the operator clicked. A postal code that has not changed is looked up again each time the
// field is left.
bool CepLookup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == campos_.cep && event->type() == QEvent::FocusOut && saidaReal(event)
        && !maskedValue(campos_.cep).isEmpty()) {
        const bool mover = saidaPorTeclado(event);
        buscar();
        if (mover)
            campos_.numero->setFocus(Qt::OtherFocusReason);
    }
    // The event is only observed; the line edit must still process its own loss of focus.
    return false;
}

// The answer is tied to the value typed at the time of the request, which is captured by copy, and
// not to what the field holds later. The QPointer turns null if this object is destroyed first,
// and the answer is then dropped. On failure a warning shows and the fields keep their contents.
void CepLookup::buscar()
{
    QPointer<CepLookup> self(this);
    const QString digitado = maskedValue(campos_.cep);
    cep_->buscarPorCep(digitado, [self, digitado](const CepResultado& r) {
        if (!self)
            return;
        if (!r.ok) {
            self->dialogs_.message(r.erro, MessageKind::Warning);
            return;
        }
        const CamposEndereco& c = self->campos_;
        // The second argument tells whether the screen has a separate complement field.
        const EnderecoPreenchido e = enderecoDoCep(r.enderecos, c.complemento != nullptr, digitado);
        // From here on a successful answer overwrites the address fields, including text the
        // operator had already entered.
        c.cep->setText(e.cep);
        c.endereco->setText(e.endereco);
        if (c.complemento)
            c.complemento->setText(e.complemento);
        c.bairro->setText(e.bairro);
        c.cidade->setText(e.cidade);
        setUf(c.uf, e.uf);
    });
}

} // namespace mercalo::parties_ui

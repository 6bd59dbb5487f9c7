/*
 * Lists the NFC-e of a period and runs the actions on them: cancel, resend, view the XML, query
 * the service and void unused numbers. The grid's model is the shared state: listar fills it, and
 * the current row then supplies the document id and status that the actions and the button states
 * depend on. Actions that need the network go through comEmissor, which builds a sender for that
 * one call and blocks until it is done. Cancelling, resending and voiding list again afterwards,
 * so the grid shows what the database holds by then.
 */
#include "fiscal/ui/frm_nfce_documentos.h"

#include "data/dm.h"
#include "data/session.h"
#include "fiscal/nfce/nfce_documents.h"
#include "fiscal/nfce/nfce_queue.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

using namespace nfce;

namespace {

// The statuses behind each entry of the filter, in the combo's order.
const QList<QPair<QString, QStringList>>& filtros()
{
    // The combo is filled from this list and listar looks the statuses up by the combo's index, so
    // one order serves both: index 2, Pendentes, yields PENDENTE and SUBSTITUIDA. Todas carries an
    // empty list, which names no status.
    static const QList<QPair<QString, QStringList>> f{
        {QStringLiteral("Todas"), {}},
        {QStringLiteral("Autorizadas"), {QStringLiteral("AUTORIZADA")}},
        // A replaced emission still waits for the queue to settle it.
        {QStringLiteral("Pendentes"), {QStringLiteral("PENDENTE"), QStringLiteral("SUBSTITUIDA")}},
        {QStringLiteral("Rejeitadas"), {QStringLiteral("REJEITADA")}},
        {QStringLiteral("Canceladas"), {QStringLiteral("CANCELADA")}},
        {QStringLiteral("Inutilizadas"), {QStringLiteral("INUTILIZADA")}},
    };
    return f;
}

// The order must match both the header labels set in the constructor and the order in which listar
// appends its items. cColunas comes last so that it equals the number of columns.
enum Coluna { cNumero, cSerie, cEmissao, cPedido, cTotal, cStatus, cCStat, cMotivo, cChave, cProtocolo, cColunas };

// Network calls wait on this thread: the operator sees that the program works.
class BusyCursor {
public:
    // Qt stacks override cursors, so each one set needs one restore. Tying the pair to a scope
    // restores it on an early return or an exception too; a copy would restore twice, which is why
    // copying is deleted.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Counts the text after trimming it and collapsing inner whitespace, so padding can't reach the
// minimum: "erro" followed by 20 spaces counts as 4 and is refused. Callers send the simplified
// text too, so what is measured is what goes out.
bool justificativaValida(const QString& text)
{
    const qsizetype n = text.simplified().size();
    return n >= 15 && n <= 255;
}

} // namespace

TfrmNfceDocumentos::TfrmNfceDocumentos(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("frmNfceDocumentos"));
    setWindowTitle(QStringLiteral("NFC-e emitidas"));
    resize(1100, 620);

    const QDate hoje = ctx_.clock.today();
    // Captures hoje by reference, which works because the lambda is used only inside this
    // constructor. Both dates start on the same day, so the first listing covers today.
    auto data = [this, &hoje](const char* name) {
        auto* e = new QDateEdit(hoje, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return e;
    };
    edtDataInicial = data("edtDataInicial");
    edtDataFinal = data("edtDataFinal");
    cbStatus = new QComboBox(this);
    cbStatus->setObjectName(QStringLiteral("cbStatus"));
    for (const auto& f : filtros())
        cbStatus->addItem(f.first);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, and Enter in a field could then press one of
        // them, for instance the one that cancels a document.
        b->setAutoDefault(false);
        return b;
    };
    btnListar = button("btnListar", QStringLiteral("Listar"));
    btnCancelarNFCe = button("btnCancelarNFCe", QStringLiteral("Cancelar NFC-e"));
    btnReenviar = button("btnReenviar", QStringLiteral("Reenviar"));
    btnVerXml = button("btnVerXml", QStringLiteral("Ver XML"));
    btnConsultarServico = button("btnConsultarServico", QStringLiteral("Consultar serviço"));
    btnFechar = button("btnFechar", QStringLiteral("Fechar"));
    btnInutilizar = button("btnInutilizar", QStringLiteral("Inutilizar numeração"));

    // Enter in a filter field lists, instead of moving on.
    for (QWidget* w : std::initializer_list<QWidget*>{edtDataInicial, edtDataFinal, cbStatus}) {
        w->setProperty("mercaloOwnEnter", true);
        w->installEventFilter(this);
    }

    model_ = new QStandardItemModel(0, cColunas, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("Série"), QStringLiteral("Emissão"),
                                       QStringLiteral("Pedido"), QStringLiteral("Total"), QStringLiteral("Situação"),
                                       QStringLiteral("cStat"), QStringLiteral("Motivo"), QStringLiteral("Chave"),
                                       QStringLiteral("Protocolo")});
    gridDocumentos = new QTableView(this);
    gridDocumentos->setObjectName(QStringLiteral("gridDocumentos"));
    gridDocumentos->setModel(model_);
    gridDocumentos->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The actions work on one document, the current row, so a wider selection would be misleading.
    gridDocumentos->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(gridDocumentos);
    gridDocumentos->verticalHeader()->hide();
    gridDocumentos->horizontalHeader()->setStretchLastSection(true);

    edtSerieInut = new QSpinBox(this);
    edtSerieInut->setObjectName(QStringLiteral("edtSerieInut"));
    edtSerieInut->setRange(0, 999);
    edtNumeroInicial = new QSpinBox(this);
    edtNumeroInicial->setObjectName(QStringLiteral("edtNumeroInicial"));
    edtNumeroFinal = new QSpinBox(this);
    edtNumeroFinal->setObjectName(QStringLiteral("edtNumeroFinal"));
    for (QSpinBox* s : {edtNumeroInicial, edtNumeroFinal}) {
        // A spin box stops at 99 by default and clamps larger values, which would corrupt the gap
        // that buscarLacunas writes here. The upper limit allows numbers of nine digits.
        s->setRange(1, 999999999);
        s->setMinimumWidth(110);
    }
    edtJustificativaInut = new QLineEdit(this);
    edtJustificativaInut->setObjectName(QStringLiteral("edtJustificativaInut"));
    edtJustificativaInut->setMaxLength(255);
    edtJustificativaInut->setPlaceholderText(QStringLiteral("de 15 a 255 caracteres"));
    lblLacunas = new QLabel(this);
    lblLacunas->setObjectName(QStringLiteral("lblLacunas"));
    lblLacunas->setWordWrap(true);

    auto* filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(QStringLiteral("De"), this));
    filtro->addWidget(edtDataInicial);
    filtro->addWidget(new QLabel(QStringLiteral("Até"), this));
    filtro->addWidget(edtDataFinal);
    filtro->addWidget(new QLabel(QStringLiteral("Situação"), this));
    filtro->addWidget(cbStatus);
    filtro->addWidget(btnListar);
    filtro->addStretch(1);

    auto* acoes = new QHBoxLayout;
    acoes->addWidget(btnCancelarNFCe);
    acoes->addWidget(btnReenviar);
    acoes->addWidget(btnVerXml);
    acoes->addWidget(btnConsultarServico);
    acoes->addStretch(1);
    acoes->addWidget(btnFechar);

    auto* inut = new QGroupBox(QStringLiteral("Inutilizar numeração"), this);
    auto* li = new QVBoxLayout(inut);
    auto* faixa = new QHBoxLayout;
    faixa->addWidget(new QLabel(QStringLiteral("Série"), inut));
    faixa->addWidget(edtSerieInut);
    faixa->addWidget(new QLabel(QStringLiteral("Do número"), inut));
    faixa->addWidget(edtNumeroInicial);
    faixa->addWidget(new QLabel(QStringLiteral("ao número"), inut));
    faixa->addWidget(edtNumeroFinal);
    faixa->addWidget(new QLabel(QStringLiteral("Justificativa"), inut));
    faixa->addWidget(edtJustificativaInut, 1);
    faixa->addWidget(btnInutilizar);
    li->addLayout(faixa);
    li->addWidget(lblLacunas);

    auto* v = new QVBoxLayout(this);
    v->addLayout(filtro);
    v->addWidget(gridDocumentos, 1);
    v->addLayout(acoes);
    v->addWidget(inut);

    connect(btnListar, &QPushButton::clicked, this, &TfrmNfceDocumentos::listar);
    connect(btnCancelarNFCe, &QPushButton::clicked, this, &TfrmNfceDocumentos::cancelar);
    connect(btnReenviar, &QPushButton::clicked, this, &TfrmNfceDocumentos::reenviar);
    connect(btnVerXml, &QPushButton::clicked, this, &TfrmNfceDocumentos::verXml);
    connect(btnConsultarServico, &QPushButton::clicked, this, &TfrmNfceDocumentos::consultarServico);
    connect(btnInutilizar, &QPushButton::clicked, this, &TfrmNfceDocumentos::inutilizar);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    // The selection model is created by setModel, so this connection has to come after it; giving
    // the view another model would leave it attached to the old one.
    connect(gridDocumentos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmNfceDocumentos::atualizarBotoes);
    connect(gridDocumentos, &QTableView::doubleClicked, this, &TfrmNfceDocumentos::verXml);
    enterRunsRowAction(gridDocumentos, [this] { verXml(); });

    // The value is set before the signal is connected, so the change doesn't trigger a search. The
    // explicit call below then runs it once, even when the configured series equals the box's
    // initial value and no signal would have come.
    edtSerieInut->setValue(loadNfceSettings(ctx_.dm.settingsDir()).series);
    connect(edtSerieInut, &QSpinBox::valueChanged, this, &TfrmNfceDocumentos::buscarLacunas);
    listar();
    buscarLacunas();
}

// Handles Enter for the three filter fields. Returning true consumes the key, so neither the field
// nor the dialog acts on it as well; other keys continue on their normal path.
bool TfrmNfceDocumentos::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With the drop-down open, Enter belongs to the combo, which uses it to pick the
            // highlighted entry.
            if (auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->view()->isVisible())
                return false;
            listar();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The database id travels in the user role of the number cell, because the visible number alone
// can repeat across series. Returns 0 when no row is current, and callers treat that as no
// document.
int TfrmNfceDocumentos::documentoAtual() const
{
    const QModelIndex i = gridDocumentos->currentIndex();
    return i.isValid() ? model_->item(i.row(), cNumero)->data(Qt::UserRole).toInt() : 0;
}

// Reads the status from the grid text, so that column must keep the stored codes: showing a
// translated label there would disable the buttons and make the checks in cancelar and reenviar
// refuse the row. It reflects the last listing, not the database at this moment.
QString TfrmNfceDocumentos::statusAtual() const
{
    const QModelIndex i = gridDocumentos->currentIndex();
    return i.isValid() ? model_->item(i.row(), cStatus)->text() : QString();
}

// Finds the editor inside the XML window, or gives null when there is no window.
QPlainTextEdit* TfrmNfceDocumentos::xmlViewer() const
{
    return xmlView_ ? xmlView_->findChild<QPlainTextEdit*>() : nullptr;
}

// Keeps the buttons in step with the checks made in cancelar and reenviar; change both together. A
// SUBSTITUIDA row is listed under Pendentes, yet it can be neither cancelled nor resent from here,
// only viewed.
void TfrmNfceDocumentos::atualizarBotoes()
{
    const QString s = statusAtual();
    btnCancelarNFCe->setEnabled(s == QLatin1String("AUTORIZADA"));
    btnReenviar->setEnabled(s == QLatin1String("REJEITADA") || s == QLatin1String("PENDENTE"));
    btnVerXml->setEnabled(!s.isEmpty());
}

void TfrmNfceDocumentos::listar()
{
    // Equal dates pass and list a single day. A reversed period stops here, before the grid is
    // cleared, so the earlier listing stays on screen.
    if (edtDataFinal->date() < edtDataInicial->date()) {
        ctx_.dialogs.message(QStringLiteral("A data final é anterior à data inicial."), MessageKind::Warning);
        edtDataFinal->setFocus();
        return;
    }
    // Has to be read before the rows are removed, since that also drops the current row. The loop
    // below selects the same document again if it is still in the result.
    const int antes = documentoAtual();
    model_->removeRows(0, model_->rowCount());
    try {
        NfceDocuments docs(ctx_.dm, ctx_.session.COD_EMPRESA);
        // The value lookup yields an empty entry for an index outside the list, so a combo with
        // nothing chosen, at index -1, behaves like Todas.
        const QList<DocumentRow> rows =
            docs.listar(edtDataInicial->date(), edtDataFinal->date(), filtros().value(cbStatus->currentIndex()).second);
        // Totals use Brazilian separators whatever the system's locale: 1234.5 is shown as
        // 1.234,50.
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        for (const DocumentRow& r : rows) {
            QList<QStandardItem*> items;
            items.reserve(cColunas);
            auto* numero = new QStandardItem(QString::number(r.numero));
            numero->setData(r.id, Qt::UserRole);
            // Items are appended in Coluna order. A cStat of 0 is left blank rather than shown as
            // a code.
            items << numero << new QStandardItem(QString::number(r.serie))
                  << new QStandardItem(r.emitidoEm.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
                  << new QStandardItem(r.pedido) << new QStandardItem(br.toString(r.total, 'f', 2))
                  << new QStandardItem(r.status) << new QStandardItem(r.cStat ? QString::number(r.cStat) : QString())
                  << new QStandardItem(r.xMotivo) << new QStandardItem(r.chave) << new QStandardItem(r.protocolo);
            items[cNumero]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items[cTotal]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            model_->appendRow(items);
            if (r.id == antes)
                gridDocumentos->setCurrentIndex(model_->index(model_->rowCount() - 1, cNumero));
        }
    } catch (const DbError& e) {
        // The grid was cleared before the query, so after a failure it stays empty instead of
        // showing rows that don't fit the filter.
        ctx_.dialogs.message(QStringLiteral("Erro ao listar as NFC-e: ") + e.text(), MessageKind::Error);
    }
    gridDocumentos->resizeColumnsToContents();
    // Applies when the earlier document is gone or there was none, for example after a change of
    // period; the first row becomes current so that the actions have a target.
    if (!gridDocumentos->currentIndex().isValid() && model_->rowCount() > 0)
        gridDocumentos->setCurrentIndex(model_->index(0, cNumero));
    // Called directly as well as through the signal, so that an empty list disables the row
    // actions too.
    atualizarBotoes();
}

// Looks for numbers without a document in the chosen series, describes them in the label and
// proposes the first gap for voiding. Runs on opening, on each change of series and after a
// successful voiding.
void TfrmNfceDocumentos::buscarLacunas()
{
    try {
        NfceDocuments docs(ctx_.dm, ctx_.session.COD_EMPRESA);
        const int serie = edtSerieInut->value();
        const int ultimo = docs.ultimoNumero(serie);
        // With no number issued in the series there is nothing to compare, and the search from 1
        // to 0 is skipped. Otherwise it covers 1 up to the last number used.
        const QList<NumberRange> gaps = ultimo > 0 ? docs.lacunas(serie, 1, ultimo) : QList<NumberRange>{};
        if (gaps.isEmpty()) {
            lblLacunas->setText(QStringLiteral("Nenhum número sem NFC-e na série %1.").arg(serie));
            return;
        }
        QStringList texts;
        // The label lists at most 20 ranges: with 23 gaps it shows the first 20 and an ellipsis.
        for (qsizetype i = 0; i < gaps.size() && i < 20; ++i)
            texts << rangeText(gaps.at(i));
        if (gaps.size() > 20)
            texts << QStringLiteral("…");
        lblLacunas->setText(
            QStringLiteral("Números sem NFC-e na série %1: %2").arg(serie).arg(texts.join(QStringLiteral(", "))));
        // Proposes the first gap only: for gaps 5 to 7 and 12, the fields become 5 and 7. Without
        // gaps the method has already returned, and the fields keep their values.
        edtNumeroInicial->setValue(gaps.first().inicial);
        edtNumeroFinal->setValue(gaps.first().final_);
    } catch (const DbError& e) {
        lblLacunas->setText(QStringLiteral("Erro ao buscar os números sem NFC-e: ") + e.text());
    }
}

void TfrmNfceDocumentos::cancelar()
{
    const int id = documentoAtual();
    // Checked here as well as through the button state, so the rule holds however the slot is
    // called.
    if (id == 0 || statusAtual() != QLatin1String("AUTORIZADA")) {
        ctx_.dialogs.message(QStringLiteral("Selecione uma NFC-e autorizada para cancelar."), MessageKind::Warning);
        return;
    }
    const std::optional<QString> just =
        ctx_.dialogs.input(QStringLiteral("Cancelar NFC-e"), QStringLiteral("Justificativa do cancelamento:"));
    // No value means that the operator closed the prompt, which ends quietly. An empty text is
    // still an answer and gets the length warning below.
    if (!just)
        return;
    if (!justificativaValida(*just)) {
        ctx_.dialogs.message(QStringLiteral("A justificativa do cancelamento deve ter de 15 a 255 caracteres."),
                             MessageKind::Warning);
        return;
    }
    const QModelIndex i = gridDocumentos->currentIndex();
    if (!ctx_.dialogs.question(QStringLiteral("Confirma o cancelamento da NFC-e %1 (série %2)?")
                                   .arg(model_->item(i.row(), cNumero)->text(), model_->item(i.row(), cSerie)->text())))
        return;
    // The lambda fills r by reference, which works because comEmissor runs it before returning.
    // When comEmissor returns false, r holds no result and the error has already been shown.
    SendResult r;
    if (!comEmissor([&](NfceSender& sender) { r = sender.cancelar(id, just->simplified()); }))
        return;
    // An accepted cancellation can still carry a message, and it is then shown as a warning so
    // that it doesn't pass for a plain success.
    if (r.outcome != Outcome::Authorised)
        ctx_.dialogs.message(r.message, MessageKind::Error);
    else if (!r.message.isEmpty())
        ctx_.dialogs.message(QStringLiteral("NFC-e cancelada.\n") + r.message, MessageKind::Warning);
    else
        ctx_.dialogs.message(QStringLiteral("NFC-e cancelada."), MessageKind::Information);
    // Lists after a refused cancellation too, so the row shows whatever status is now stored.
    listar();
}

// Builds a sender from the current settings and certificate, so a change in the settings applies
// to the next action without reopening this window. True means only that acao ran; whether the
// request was accepted is in the SendResult that the caller captured. The sender lives no longer
// than this call, so acao must not keep the reference.
bool TfrmNfceDocumentos::comEmissor(const std::function<void(NfceSender&)>& acao)
{
    BusyCursor busy;
    ConfiguredSender s =
        makeConfiguredSender(ctx_.dm, ctx_.dm.settingsDir(), workerName(), certificateSigner(ctx_.dm.settingsDir()));
    if (!s.error.isEmpty()) {
        ctx_.dialogs.message(s.error, MessageKind::Error);
        return false;
    }
    acao(*s.sender);
    return true;
}

void TfrmNfceDocumentos::reenviar()
{
    const int id = documentoAtual();
    const QString status = statusAtual();
    if (id == 0 || (status != QLatin1String("REJEITADA") && status != QLatin1String("PENDENTE"))) {
        ctx_.dialogs.message(QStringLiteral("Selecione uma NFC-e pendente ou rejeitada para reenviar."),
                             MessageKind::Warning);
        return;
    }
    SendResult r;
    // The resend goes through NfceDocuments, which is given the sender, unlike cancelling, which
    // calls the sender directly.
    if (!comEmissor(
            [&](NfceSender& sender) { r = NfceDocuments(ctx_.dm, ctx_.session.COD_EMPRESA).reenviar(sender, id); }))
        return;
    // Three cases: authorised shows the protocol, with a warning icon if a message comes along;
    // contingency is a warning; any other outcome is an error.
    if (r.outcome == Outcome::Authorised)
        ctx_.dialogs.message(QStringLiteral("NFC-e autorizada. Protocolo %1").arg(r.nProt)
                                 + (r.message.isEmpty() ? QString() : QLatin1Char('\n') + r.message),
                             r.message.isEmpty() ? MessageKind::Information : MessageKind::Warning);
    else
        ctx_.dialogs.message(r.message, r.outcome == Outcome::Contingency ? MessageKind::Warning : MessageKind::Error);
    listar();
}

void TfrmNfceDocumentos::verXml()
{
    const int id = documentoAtual();
    // Double-click and Enter on the grid also lead here, so having no document is ignored without
    // a message.
    if (id == 0)
        return;
    DocumentXml x;
    try {
        if (!NfceDocuments(ctx_.dm, ctx_.session.COD_EMPRESA).xml(id, x)) {
            ctx_.dialogs.message(QStringLiteral("NFC-e não encontrada."), MessageKind::Warning);
            return;
        }
    } catch (const DbError& e) {
        ctx_.dialogs.message(QStringLiteral("Erro ao ler o XML da NFC-e: ") + e.text(), MessageKind::Error);
        return;
    }
    QString text = QString::fromUtf8(x.principal());
    // The event's XML follows the main one after a blank line. The result is text for reading, not
    // a single well-formed XML document.
    if (!x.evento.isEmpty())
        text += QStringLiteral("\n\n") + QString::fromUtf8(x.evento);
    // A window that is already open is reused: viewing a second document replaces the title and
    // text instead of opening another. Closing it deletes it.
    if (!xmlView_) {
        xmlView_ = new QDialog(this);
        xmlView_->setObjectName(QStringLiteral("dlgXml"));
        xmlView_->setAttribute(Qt::WA_DeleteOnClose);
        xmlView_->resize(800, 600);
        auto* edit = new QPlainTextEdit(xmlView_);
        edit->setObjectName(QStringLiteral("txtXml"));
        edit->setReadOnly(true);
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto* l = new QVBoxLayout(xmlView_);
        l->addWidget(edit);
    }
    xmlView_->setWindowTitle(
        QStringLiteral("XML da NFC-e %1").arg(model_->item(gridDocumentos->currentIndex().row(), cNumero)->text()));
    xmlViewer()->setPlainText(text);
    xmlView_->show();
    xmlView_->raise();
}

// Asks for the state of the service and shows the reply. No document is involved, so the grid
// isn't listed again.
void TfrmNfceDocumentos::consultarServico()
{
    SendResult r;
    if (!comEmissor([&](NfceSender& sender) { r = sender.statusServico(); }))
        return;
    ctx_.dialogs.message(r.message, r.outcome == Outcome::Authorised ? MessageKind::Information : MessageKind::Warning);
}

void TfrmNfceDocumentos::inutilizar()
{
    // The values are copied before any dialog opens, so the range the operator confirms is the
    // range that is sent. Checks on the typed data come first, then the database read, then the
    // question, and the network last.
    const int serie = edtSerieInut->value();
    const int ini = edtNumeroInicial->value();
    const int fim = edtNumeroFinal->value();
    // Equal numbers are valid and void a single one.
    if (fim < ini) {
        ctx_.dialogs.message(QStringLiteral("O número final é menor que o inicial."), MessageKind::Warning);
        edtNumeroFinal->setFocus();
        return;
    }
    const QString just = edtJustificativaInut->text().simplified();
    if (!justificativaValida(just)) {
        ctx_.dialogs.message(QStringLiteral("A justificativa da inutilização deve ter de 15 a 255 caracteres."),
                             MessageKind::Warning);
        edtJustificativaInut->setFocus();
        return;
    }
    QString cnpj;
    try {
        cnpj = NfceDocuments(ctx_.dm, ctx_.session.COD_EMPRESA).cnpj();
    } catch (const DbError& e) {
        ctx_.dialogs.message(QStringLiteral("Erro ao ler o CNPJ da empresa: ") + e.text(), MessageKind::Error);
        return;
    }
    // Without a usable CNPJ the request stops here, before the operator is asked to confirm.
    if (cnpj.isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("O CNPJ da empresa não está cadastrado corretamente (14 caracteres)."),
                             MessageKind::Warning);
        return;
    }
    // The wording follows the size of the range: 8 to 8 asks about one number, 8 to 10 about
    // several.
    if (!ctx_.dialogs.question(QStringLiteral("Confirma a inutilização %1 %2 da série %3?")
                                   .arg(ini == fim ? QStringLiteral("do número") : QStringLiteral("dos números"))
                                   .arg(rangeText({ini, fim}))
                                   .arg(serie)))
        return;
    SendResult r;
    if (!comEmissor(
            [&](NfceSender& sender) { r = sender.inutilizar(ctx_.session.COD_EMPRESA, cnpj, serie, ini, fim, just); }))
        return;
    if (r.outcome != Outcome::Authorised) {
        ctx_.dialogs.message(r.message, MessageKind::Error);
    } else {
        ctx_.dialogs.message(QStringLiteral("Numeração inutilizada. Protocolo %1").arg(r.nProt)
                                 + (r.message.isEmpty() ? QString() : QLatin1Char('\n') + r.message),
                             r.message.isEmpty() ? MessageKind::Information : MessageKind::Warning);
        // Clears the reason and looks for gaps again only after success, which moves the fields on
        // to the next gap if there is one. After a refusal the typed data stays, ready for another
        // attempt.
        edtJustificativaInut->clear();
        buscarLacunas();
    }
    listar();
}

} // namespace mercalo

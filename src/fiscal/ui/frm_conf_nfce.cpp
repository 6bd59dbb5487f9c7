/*
 * Builds a dialog for the NFC-e settings, fills it from two stores and writes it back to both. The
 * settings file in the data module's settings folder holds emission, certificate and address data;
 * the database holds the company's document kind, its tax codes and the IBS/CBS rates. The
 * constructor creates the widgets and ends by loading them, so from then on the widgets are the
 * only working copy of the data. Saving validates that copy first, then writes the file, then the
 * database, and closes the dialog only when both succeed. The certificate test reads the fields as
 * typed and stores nothing.
 */
#include "fiscal/ui/frm_conf_nfce.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/nfce_ibscbs.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mercalo {

using namespace nfce;

TfrmConfNFCe::TfrmConfNFCe(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("frmConfNFCe"));
    setWindowTitle(QStringLiteral("Configurações da NFC-e"));
    setMinimumWidth(620);
    // Creates a line edit with its object name. A maxLength of 0 keeps Qt's own limit, as for
    // paths and URLs; a positive one also cuts text that carregar sets, not just typed text.
    auto edit = [this](const char* name, int maxLength = 0) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    cbDocumentoFiscal = new QComboBox(this);
    cbDocumentoFiscal->setObjectName(QStringLiteral("cbDocumentoFiscal"));
    // The item order is a contract: carregar and gravar treat index 0 as SAT and index 1 as NFC-e,
    // so reordering the texts would swap the saved document.
    cbDocumentoFiscal->addItems({QStringLiteral("SAT (CF-e)"), QStringLiteral("NFC-e")});
    cbAmbiente = new QComboBox(this);
    cbAmbiente->setObjectName(QStringLiteral("cbAmbiente"));
    // Index 0 is read and written as Production and index 1 as Homologation, so the order must
    // stay in step with carregar and gravar.
    cbAmbiente->addItems({QStringLiteral("Produção"), QStringLiteral("Homologação")});
    edtSerie = new QSpinBox(this);
    edtSerie->setObjectName(QStringLiteral("edtSerie"));
    // The spin box clamps to this range, so a stored series of 1000 would be shown, and saved
    // again, as 999.
    edtSerie->setRange(0, 999);
    edtIdCSC = edit("edtIdCSC", 6);
    edtCSC = edit("edtCSC", 36);
    // Masks the display only; text() still returns the real value, which is what gravar stores.
    edtCSC->setEchoMode(QLineEdit::Password);
    edtCertificado = edit("edtCertificado");
    edtSenhaCertificado = edit("edtSenhaCertificado");
    edtSenhaCertificado->setEchoMode(QLineEdit::Password);
    btnCertificado = new QPushButton(QStringLiteral("..."), this);
    btnCertificado->setObjectName(QStringLiteral("btnCertificado"));
    btnTestar = new QPushButton(QStringLiteral("Testar Certificado"), this);
    btnTestar->setObjectName(QStringLiteral("btnTestar"));
    lblCertificado = new QLabel(this);
    lblCertificado->setObjectName(QStringLiteral("lblCertificado"));
    lblCertificado->setWordWrap(true);
    edtUF = edit("edtUF", 2);
    edtIE = edit("edtIE", 20);
    edtCodMunicipio = edit("edtCodMunicipio", 7);
    edtNumero = edit("edtNumero", 60);
    cbCRT = new QComboBox(this);
    cbCRT->setObjectName(QStringLiteral("cbCRT"));
    // The position gives the CRT: index + 1 is the code, so the third item, index 2, is CRT 3. A
    // new entry must keep this sequence.
    cbCRT->addItems({QStringLiteral("1 - Simples Nacional"),
                     QStringLiteral("2 - Simples Nacional, excesso de sublimite"), QStringLiteral("3 - Regime Normal"),
                     QStringLiteral("4 - Simples Nacional, MEI")});
    edtCstIbsCbs = edit("edtCstIbsCbs", 3);
    edtClassTrib = edit("edtClassTrib", 6);
    edtCstIbsCbs->setPlaceholderText(QStringLiteral("ex.: 000"));
    edtClassTrib->setPlaceholderText(QStringLiteral("ex.: 000001"));
    // Starts with no rows. The columns are addressed by number elsewhere: 0 start date, 1 CBS, 2
    // IBS UF, 3 IBS municipal.
    gridAliquotas = new QTableWidget(0, 4, this);
    gridAliquotas->setObjectName(QStringLiteral("gridAliquotas"));
    gridAliquotas->setHorizontalHeaderLabels(
        {QStringLiteral("Início"), QStringLiteral("CBS %"), QStringLiteral("IBS UF %"), QStringLiteral("IBS Mun. %")});
    gridAliquotas->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    gridAliquotas->verticalHeader()->hide();
    gridAliquotas->setMinimumHeight(110);
    // Measured with the dialog's font, so a full date and the rate columns stay readable at larger
    // font sizes, where a fixed pixel width would cut them.
    gridAliquotas->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000  100,0000  100,0000  IBS Mun. %")) + 40);
    btnAddAliquota = new QPushButton(QStringLiteral("Incluir"), this);
    btnAddAliquota->setObjectName(QStringLiteral("btnAddAliquota"));
    btnDelAliquota = new QPushButton(QStringLiteral("Excluir"), this);
    btnDelAliquota->setObjectName(QStringLiteral("btnDelAliquota"));
    edtRespCNPJ = edit("edtRespCNPJ", 18);
    edtRespContato = edit("edtRespContato", 60);
    edtRespEmail = edit("edtRespEmail", 60);
    edtRespFone = edit("edtRespFone", 20);
    edtURLQRCode = edit("edtURLQRCode");
    edtURLConsulta = edit("edtURLConsulta");
    // A placeholder is not content: text() stays empty, so an untouched field is saved as an empty
    // string.
    edtURLQRCode->setPlaceholderText(QStringLiteral("em branco: endereço conhecido da UF"));
    edtURLConsulta->setPlaceholderText(QStringLiteral("em branco: endereço conhecido da UF"));
    btnGravar = new QPushButton(QStringLiteral("Gravar"), this);
    btnGravar->setObjectName(QStringLiteral("btnGravar"));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so pressing Enter in a
    // text field would click one of them, such as the file chooser.
    for (QPushButton* b : {btnCertificado, btnTestar, btnGravar, btnCancelar, btnAddAliquota, btnDelAliquota})
        b->setAutoDefault(false);

    // The fields were created as children of the dialog; adding them to a group's layout reparents
    // them to that group, and Qt deletes them with it.
    auto* geral = new QGroupBox(QStringLiteral("Emissão"), this);
    auto* fg = new QFormLayout(geral);
    fg->addRow(QStringLiteral("Documento fiscal da empresa"), cbDocumentoFiscal);
    fg->addRow(QStringLiteral("Ambiente"), cbAmbiente);
    fg->addRow(QStringLiteral("Série"), edtSerie);
    fg->addRow(QStringLiteral("Id. do CSC"), edtIdCSC);
    fg->addRow(QStringLiteral("CSC"), edtCSC);
    fg->addRow(QStringLiteral("UF"), edtUF);
    fg->addRow(QStringLiteral("Inscrição Estadual"), edtIE);
    fg->addRow(QStringLiteral("Regime (CRT)"), cbCRT);
    fg->addRow(QStringLiteral("Município (IBGE)"), edtCodMunicipio);
    fg->addRow(QStringLiteral("Número do endereço"), edtNumero);

    auto* certificado = new QGroupBox(QStringLiteral("Certificado Digital A1"), this);
    auto* fc = new QFormLayout(certificado);
    auto* arquivo = new QHBoxLayout;
    arquivo->addWidget(edtCertificado, 1);
    arquivo->addWidget(btnCertificado);
    fc->addRow(QStringLiteral("Arquivo (.pfx/.p12)"), arquivo);
    fc->addRow(QStringLiteral("Senha"), edtSenhaCertificado);
    // The test button takes the label position of the row, so the result appears beside it.
    fc->addRow(btnTestar, lblCertificado);

    auto* resp = new QGroupBox(QStringLiteral("Responsável Técnico e Endereços"), this);
    auto* fr = new QFormLayout(resp);
    fr->addRow(QStringLiteral("CNPJ"), edtRespCNPJ);
    fr->addRow(QStringLiteral("Contato"), edtRespContato);
    fr->addRow(QStringLiteral("E-mail"), edtRespEmail);
    fr->addRow(QStringLiteral("Telefone"), edtRespFone);
    fr->addRow(QStringLiteral("URL do QR Code"), edtURLQRCode);
    fr->addRow(QStringLiteral("URL de consulta"), edtURLConsulta);

    auto* tributos = new QGroupBox(QStringLiteral("IBS/CBS da empresa"), this);
    auto* ft = new QFormLayout(tributos);
    ft->addRow(QStringLiteral("CST padrão"), edtCstIbsCbs);
    ft->addRow(QStringLiteral("cClassTrib padrão"), edtClassTrib);
    auto* linhas = new QHBoxLayout;
    linhas->addWidget(btnAddAliquota);
    linhas->addWidget(btnDelAliquota);
    linhas->addStretch(1);
    auto* legenda = new QLabel(QStringLiteral("Alíquotas por vigência (CBS em branco: ainda não fixada)"), tributos);
    legenda->setWordWrap(true);
    ft->addRow(legenda);
    ft->addRow(linhas);
    ft->addRow(gridAliquotas);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(btnGravar);
    botoes->addWidget(btnCancelar);
    // Two columns: stacked, the groups pass the height of a 1366x768 screen and hide the buttons.
    auto* esquerda = new QVBoxLayout;
    esquerda->addWidget(geral);
    esquerda->addWidget(certificado);
    // Takes up the spare height on the left, keeping both groups at the top while the rates group
    // grows on the right.
    esquerda->addStretch(1);
    auto* direita = new QVBoxLayout;
    direita->addWidget(resp);
    direita->addWidget(tributos, 1);
    auto* colunas = new QHBoxLayout;
    colunas->addLayout(esquerda, 1);
    colunas->addLayout(direita, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(colunas, 1);
    v->addLayout(botoes);

    connect(btnCertificado, &QPushButton::clicked, this, &TfrmConfNFCe::escolherCertificado);
    connect(btnTestar, &QPushButton::clicked, this, &TfrmConfNFCe::testar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmConfNFCe::gravar);
    // Rejecting closes the dialog with both stores untouched, since edits live only in the widgets
    // until gravar.
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Appends an empty row and selects its date cell. A row left blank makes gravar stop, because
    // an empty date is invalid; it has to be filled in or removed.
    connect(btnAddAliquota, &QPushButton::clicked, this, [this] {
        const int row = gridAliquotas->rowCount();
        gridAliquotas->insertRow(row);
        for (int c = 0; c < 4; ++c)
            gridAliquotas->setItem(row, c, new QTableWidgetItem);
        gridAliquotas->setCurrentCell(row, 0);
    });
    // currentRow() is -1 when no cell is current, and the click then does nothing. Removal affects
    // the grid only, until gravar stores the list.
    connect(btnDelAliquota, &QPushButton::clicked, this, [this] {
        if (gridAliquotas->currentRow() >= 0)
            gridAliquotas->removeRow(gridAliquotas->currentRow());
    });
    // Must come last: it writes into widgets created above.
    carregar();
}

// Shows the file values first, then the database values over them, so for the CRT the database
// wins. If a query throws, the fields already filled keep their values and the error is shown.
void TfrmConfNFCe::carregar()
{
    const NfceSettings s = loadNfceSettings(ctx_.dm.settingsDir());
    // Anything other than Production selects Homologação.
    cbAmbiente->setCurrentIndex(s.environment == Environment::Production ? 0 : 1);
    edtSerie->setValue(s.series);
    edtIdCSC->setText(s.cscId);
    edtCSC->setText(s.csc);
    edtCertificado->setText(s.certificatePath);
    edtSenhaCertificado->setText(s.certificatePassword);
    edtUF->setText(s.uf);
    edtIE->setText(s.ie);
    // Clamps before turning the code into an index: 3 gives index 2, a missing 0 becomes 1 and
    // gives index 0, and 9 becomes 4 and gives index 3.
    cbCRT->setCurrentIndex(qBound(1, s.crt, 4) - 1);
    edtCodMunicipio->setText(s.cMunFG);
    edtNumero->setText(s.nro);
    edtRespCNPJ->setText(s.respCnpj);
    edtRespContato->setText(s.respContato);
    edtRespEmail->setText(s.respEmail);
    edtRespFone->setText(s.respFone);
    edtURLQRCode->setText(s.qrCodeBaseUrl);
    edtURLConsulta->setText(s.consumerBaseUrl);
    try {
        cbDocumentoFiscal->setCurrentIndex(
            fiscalDocumentOf(ctx_.dm, ctx_.session.COD_EMPRESA) == FiscalDocument::Nfce ? 1 : 0);
        const CompanyTaxCodes codes = companyTaxCodes(ctx_.dm, ctx_.session.COD_EMPRESA);
        // A zero means no CRT came from the database, so the one set from the file stays selected.
        if (codes.crt != 0)
            cbCRT->setCurrentIndex(codes.crt - 1);
        edtCstIbsCbs->setText(codes.cst);
        edtClassTrib->setText(codes.cClassTrib);
        const QList<IbsCbsRates> rates = ibsCbsRates(ctx_.dm);
        gridAliquotas->setRowCount(0);
        // gravar parses this same text back, so the value as formatted here is the one saved
        // again, even for rows nobody edited.
        auto pct = [](double v) { return money::formatNumber(v, 4); };
        for (const IbsCbsRates& r : rates) {
            const int row = gridAliquotas->rowCount();
            gridAliquotas->insertRow(row);
            // The date pattern must match the one gravar parses with, or every loaded row would be
            // refused on saving.
            gridAliquotas->setItem(row, 0, new QTableWidgetItem(r.since.toString(QStringLiteral("dd/MM/yyyy"))));
            // An unset CBS is shown as an empty cell rather than as zero, and gravar turns an
            // empty cell back into unset. The two IBS rates have no such state.
            gridAliquotas->setItem(row, 1, new QTableWidgetItem(r.cbs ? pct(*r.cbs) : QString()));
            gridAliquotas->setItem(row, 2, new QTableWidgetItem(pct(r.ibsUf)));
            gridAliquotas->setItem(row, 3, new QTableWidgetItem(pct(r.ibsMun)));
        }
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
    }
}

// Opens the chooser in the folder of the current path. Only the text field changes; the file is
// not read until testar. Cancelling returns an empty name and keeps the old path.
void TfrmConfNFCe::escolherCertificado()
{
    const QString file =
        ctx_.dialogs.openFile(QStringLiteral("Certificado Digital"), QFileInfo(edtCertificado->text()).path(),
                              QStringLiteral("Certificado A1 (*.pfx *.p12)"));
    if (!file.isEmpty())
        edtCertificado->setText(file);
}

void TfrmConfNFCe::testar()
{
    try {
        const Certificate c = loadPkcs12(edtCertificado->text(), edtSenhaCertificado->text());
        // Read once, so the days shown and the warning below are judged against the same instant.
        const QDateTime now = ctx_.clock.now();
        const int days = daysToExpiry(c, now);
        lblCertificado->setText(
            QStringLiteral("Titular: %1\nVálido até: %2 (%3 dias)")
                .arg(c.holder, c.notAfter.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")))
                .arg(days));
        // certificateWarning takes settings rather than a loaded certificate, so a temporary
        // object carries just the typed path and password; the saved settings are not involved.
        NfceSettings s;
        s.certificatePath = edtCertificado->text();
        s.certificatePassword = edtSenhaCertificado->text();
        const QString warning = certificateWarning(s, now);
        if (!warning.isEmpty())
            ctx_.dialogs.message(warning, MessageKind::Warning);
    } catch (const NfceError& e) {
        // Clears the result of an earlier test, which would otherwise seem to describe the
        // certificate that has just failed.
        lblCertificado->setText(QString());
        ctx_.dialogs.message(e.text(), MessageKind::Error);
    }
}

// Each failed check shows a message and returns with the dialog open and the typed values intact.
// All checks come before the first write, so refused input changes neither store.
void TfrmConfNFCe::gravar()
{
    // Starts from the stored settings instead of an empty object, so a setting without a field on
    // this form survives the rewrite.
    NfceSettings s = loadNfceSettings(ctx_.dm.settingsDir());
    s.environment = cbAmbiente->currentIndex() == 0 ? Environment::Production : Environment::Homologation;
    s.series = edtSerie->value();
    s.cscId = edtIdCSC->text().trimmed();
    s.csc = edtCSC->text().trimmed();
    s.certificatePath = edtCertificado->text().trimmed();
    // Not trimmed, unlike the other text fields: leading or trailing spaces can be part of a
    // password.
    s.certificatePassword = edtSenhaCertificado->text();
    // Normalised before the check below, so " sp" is validated and stored as "SP".
    s.uf = edtUF->text().trimmed().toUpper();
    s.ie = edtIE->text().trimmed();
    // Reverses the index shift made in carregar: index 2 is stored as CRT 3. The same value goes
    // into the company's tax codes, which keeps file and database equal.
    s.crt = cbCRT->currentIndex() + 1;
    s.cMunFG = edtCodMunicipio->text().trimmed();
    s.nro = edtNumero->text().trimmed();
    s.respCnpj = edtRespCNPJ->text().trimmed();
    s.respContato = edtRespContato->text().trimmed();
    s.respEmail = edtRespEmail->text().trimmed();
    s.respFone = edtRespFone->text().trimmed();
    s.qrCodeBaseUrl = edtURLQRCode->text().trimmed();
    s.consumerBaseUrl = edtURLConsulta->text().trimmed();

    const bool nfce = cbDocumentoFiscal->currentIndex() == 1;
    // An empty identifier passes here; whether it may be missing depends on the chosen document
    // and is decided further down.
    if (!s.cscId.isEmpty() && !QRegularExpression(QStringLiteral("^\\d{1,6}$")).match(s.cscId).hasMatch()) {
        ctx_.dialogs.message(QStringLiteral("O identificador do CSC deve ter apenas números (até 6)."),
                             MessageKind::Warning);
        edtIdCSC->setFocus();
        return;
    }
    // ufCode returning 0 is taken as an unknown state. A blank UF is not checked.
    if (!s.uf.isEmpty() && ufCode(s.uf) == 0) {
        ctx_.dialogs.message(QStringLiteral("UF inválida: %1.").arg(s.uf), MessageKind::Warning);
        edtUF->setFocus();
        return;
    }
    if (!s.cMunFG.isEmpty() && !QRegularExpression(QStringLiteral("^\\d{7}$")).match(s.cMunFG).hasMatch()) {
        ctx_.dialogs.message(QStringLiteral("O código do município (IBGE) tem 7 números."), MessageKind::Warning);
        edtCodMunicipio->setFocus();
        return;
    }
    // These fields are mandatory only when NFC-e is selected; a company on SAT can save them
    // incomplete.
    if (nfce
        && (s.cscId.isEmpty() || s.csc.isEmpty() || s.certificatePath.isEmpty() || s.ie.isEmpty()
            || s.cMunFG.isEmpty())) {
        ctx_.dialogs.message(
            QStringLiteral("Para emitir NFC-e informe o CSC e seu identificador, o certificado digital, "
                           "a inscrição estadual e o código do município."),
            MessageKind::Warning);
        return;
    }
    // The company's IBS/CBS data and the rates, checked before anything is written.
    CompanyTaxCodes codes{s.crt, edtCstIbsCbs->text().trimmed(), edtClassTrib->text().trimmed()};
    // Pairs each check's message with its field, so the first non-empty message also tells where
    // to put the focus. Both checks run while the list is built, but only one problem is reported
    // at a time.
    for (const auto& [problem, field] : {std::pair{checkIbsCbsCst(codes.cst), edtCstIbsCbs},
                                         std::pair{checkClassTrib(codes.cClassTrib), edtClassTrib}}) {
        if (!problem.isEmpty()) {
            ctx_.dialogs.message(problem, MessageKind::Warning);
            field->setFocus();
            return;
        }
    }
    QList<IbsCbsRates> rates;
    // Converts the grid row by row and stops at the first bad one. A row with "01/03/2030", blank,
    // "2", blank gives that date, CBS unset, IBS UF 2 and IBS municipal 0.
    for (int row = 0; row < gridAliquotas->rowCount(); ++row) {
        auto cell = [&](int c) {
            // A cell can have no item at all, in which case item() returns null; that counts as
            // blank.
            return gridAliquotas->item(row, c) ? gridAliquotas->item(row, c)->text().trimmed() : QString();
        };
        IbsCbsRates r;
        r.since = QDate::fromString(cell(0), QStringLiteral("dd/MM/yyyy"));
        bool ok = r.since.isValid();
        // Skipped for a blank cell, which leaves the rate unset and ok still true. Otherwise
        // parseNumber reports through ok.
        if (ok && !cell(1).isEmpty())
            r.cbs = money::parseNumber(cell(1), &ok);
        // Both flags start from ok, so a bad date or CBS marks the whole row as failed and the IBS
        // cells are not parsed.
        bool okUf = ok, okMun = ok;
        // Blank means zero here, unlike CBS, and leaves okUf true.
        if (ok)
            r.ibsUf = cell(2).isEmpty() ? 0 : money::parseNumber(cell(2), &okUf);
        if (ok && okUf)
            r.ibsMun = cell(3).isEmpty() ? 0 : money::parseNumber(cell(3), &okMun);
        if (!ok || !okUf || !okMun) {
            ctx_.dialogs.message(QStringLiteral("Alíquotas de IBS/CBS, linha %1: informe a data (dd/mm/aaaa) e as "
                                                "alíquotas em números.")
                                     .arg(row + 1),
                                 MessageKind::Warning);
            // The message counts rows from 1 for the operator, while the grid counts from 0.
            gridAliquotas->setCurrentCell(row, 0);
            return;
        }
        rates << r;
    }
    // Checks the list as a whole, after each row has proved readable; an empty grid passes through
    // here too.
    if (const QString problem = checkIbsCbsRates(rates); !problem.isEmpty()) {
        ctx_.dialogs.message(problem, MessageKind::Warning);
        return;
    }
    // The file goes first because it cannot join the database transaction. If it fails, the return
    // leaves the database unchanged.
    if (!saveNfceSettings(ctx_.dm.settingsDir(), s)) {
        ctx_.dialogs.message(QStringLiteral("Não foi possível gravar %1.").arg(nfceSettingsPath(ctx_.dm.settingsDir())),
                             MessageKind::Error);
        return;
    }
    try {
        // Groups the three writes so the document kind, tax codes and rates change together or not
        // at all. The rates are passed as the complete list, not as differences from what was
        // loaded.
        ctx_.dm.transaction([&] {
            setFiscalDocument(ctx_.dm, ctx_.session.COD_EMPRESA, nfce ? FiscalDocument::Nfce : FiscalDocument::Sat);
            saveCompanyTaxCodes(ctx_.dm, ctx_.session.COD_EMPRESA, codes);
            saveIbsCbsRates(ctx_.dm, rates);
        });
    } catch (const DbError& e) {
        // The settings file has already been written at this point. The dialog stays open with its
        // values, so saving can be repeated.
        ctx_.dialogs.message(QStringLiteral("Erro ao gravar o documento fiscal da empresa: ") + e.text(),
                             MessageKind::Error);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Configurações da NFC-e gravadas."), MessageKind::Information);
    // The only place that accepts, so a caller seeing an accepted result knows that both the file
    // and the database were written.
    accept();
}

} // namespace mercalo

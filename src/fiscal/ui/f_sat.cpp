/*
 * A settings and maintenance window for a SAT fiscal device: it edits the ini settings, links to
 * the device and runs its commands by hand. A table of settings drives the form, so building,
 * loading and saving walk the same rows, and later code finds widgets by object name. Device
 * commands go through one SatLibrary, which inicializar must link first; most of them pass through
 * command, which checks the link, shows the answer and reports errors. The text boxes are the
 * shared state between steps: a sale is generated or loaded into one, sent from there, and the
 * received XML in another feeds printing and cancellation.
 */
#include "fiscal/ui/f_sat.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/cfe_extrato.h"
#include "fiscal/cfe_registro.h"
#include "fiscal/cfe_venda.h"
#include "fiscal/emulator/cfe_schema.h"
#include "fiscal/sat_config.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace mercalo {

using namespace mercalo::fiscal;

namespace {

// Selects both the widget built for a setting and the ini call used to store it. A new kind needs
// a case in the switches of build, lerParams and salvarParams; without the one in build the widget
// pointer stays null and is then used.
enum class Kind { Text, Secret, Combo, Spin, Check };

// Combo settings are saved as a position in these lists, not as text, so the order is part of the
// file format. Inserting an entry in the middle would change what existing ini files select.
// inicializar also tests positions here: 0 is refused, 3 selects the Integrador and the others
// load a library.
const QStringList kModelos = {"satNenhum", "satDinamico_cdecl", "satDinamico_stdcall", "mfe_Integrador_XML"};
const QStringList kAmbientes = {"taProducao", "taHomologacao"};
const QStringList kXmlLib = {"xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"};
const QStringList kPosModelos = {"ppTexto",       "ppEscPosEpson", "ppEscBematech", "ppEscDaruma",  "ppEscVox",
                                 "ppEscDiebold",  "ppEscEpsonP2",  "ppCustomPos",   "ppEscPosStar", "ppEscZJiang",
                                 "ppEscGPrinter", "ppEscDatecs",   "ppEscSunmi",    "ppExterno"};
const QStringList kPagCodigo = {"pcNone", "pc437", "pc850", "pc852", "pc860", "pcUTF8", "pc1252"};
const QStringList kRegTrib = {"RTSimplesNacional", "RTRegimeNormal"};
const QStringList kRegIss = {"RTISSMicroempresaMunicipal",
                             "RTISSEstimativa",
                             "RTISSSociedadeProfissionais",
                             "RTISSCooperativa",
                             "RTISSMEI",
                             "RTISSMEEPP",
                             "RTISSNenhum"};
const QStringList kIndRat = {"irSim", "irNao"};
// The texts of this list and of kTipoLan are written as they stand into the network XML and
// matched literally when it is read back, while updateRede tests their positions. Both the wording
// and the order therefore matter.
const QStringList kTipoInter = {"ETHE", "WIFI"};
const QStringList kTipoLan = {"DHCP", "PPPoE", "IPFIX"};
// These are only the names on screen. The XML uses the texts in segTexto, which must keep the same
// order: position 4 shows segWPA_PERSONAL here and is written as WPA-PERSONAL.
const QStringList kSeg = {"segNONE", "segWEP", "segWPA", "segWPA2", "segWPA_PERSONAL", "segWPA_ENTERPRISE"};
// Only the position goes into the ini file and the XML, so a caption can be reworded, but its
// place must stay equal to the number it starts with.
const QStringList kProxy = {"0= Não usa proxy", "1= Proxy com configuração", "2= Proxy transparente"};
const QString kInvalida = QStringLiteral("Numero de sessão informado é inválido");
// 2,097,152 bytes. Checked before a chosen file is read, so a wrong pick is not pulled whole into
// memory; the certificate reader shares the same limit.
constexpr qint64 kMaxXml = 2 * 1024 * 1024;

} // namespace

// One row of the settings table. The pair of section and key identifies the stored value, since a
// key alone can repeat: PaginaDeCodigo exists under SAT as a spin value and under PosPrinter as a
// combo position. The control name becomes the widget's object name, by which the rest of the
// class finds it.
struct TF_SAT::Setting {
    QString tab, section, key, control, caption;
    Kind kind;
    // Used when the ini file has no such key. For a row without a widget, lerParams overwrites it
    // with the value read, so it also carries that value until the next save.
    QVariant def;
    QStringList items = {};
    // Range for spin boxes only; other kinds leave both at zero.
    int min = 0, max = 0;
    // Filled in by build and owned by its Qt parent, not by this row. Null marks a setting that is
    // kept but cannot be edited.
    QWidget* widget = nullptr;
};

// The order matters: build creates the widgets that lerParams looks up and fills. An empty
// settingsPath falls back to satSettingsPath(), and a caller can pass another path to work on a
// different file.
TF_SAT::TF_SAT(UiContext& ctx, QWidget* parent, QString settingsPath)
    : QMainWindow(parent), ctx_(ctx), path_(settingsPath.isEmpty() ? satSettingsPath() : std::move(settingsPath))
{
    setObjectName(QStringLiteral("F_SAT"));
    setWindowTitle(QStringLiteral("Configurar SAT"));
    // Raw exchanges from the library land in the same log tab as the window's own messages. The
    // callback captures this, so it relies on sat_ being a member that does not outlive the
    // window.
    sat_.onLog = [this](const QString& l) { log(l); };
    build();
    addMenu();
    lerParams();
    const QString manutencao = IniFile(QDir(ctx_.dm.settingsDir()).filePath(QStringLiteral("ConfSistema.ini")))
                                   .readString(QStringLiteral("Sistema"), QStringLiteral("OperadorManutencao"));
    // Linking and saving are enabled only for the operator named in ConfSistema.ini. The
    // comparison is exact, including letter case, and a missing or empty entry enables nobody,
    // even a session whose user name is also empty.
    const bool permitido = !manutencao.isEmpty() && ctx_.session.USUARIO_NOME == manutencao;
    bInicializar_->setEnabled(permitido);
    btSalvarParams_->setEnabled(permitido);
}

// Defaulted here rather than in the header because Setting is complete only in this file, and
// destroying settings_ needs its full definition.
TF_SAT::~TF_SAT() = default;

// Builds the form in two passes: first the table, then one page per tab and one widget per row. No
// stored value is read here; the widgets stay at Qt's initial state until lerParams runs.
void TF_SAT::build()
{
    const QString sat = QStringLiteral("SAT");
    const QString dados = QStringLiteral("Dados do SAT CFe"), emt = QStringLiteral("Dados Emitente"),
                  swh = QStringLiteral("Dados Sw.House"), rede = QStringLiteral("Rede"),
                  imp = QStringLiteral("Impressao"), mfe = QStringLiteral("MFE"), val = QStringLiteral("Validação");
    // Rows appear on their tab in the order listed here, because each one is appended to that
    // tab's form. Spin rows give an empty item list as a placeholder so the two numbers after it
    // reach min and max: Colunas starts at 48 and accepts 1 to 999.
    settings_ = {
        {dados, sat, "ArqLog", "edLog", "Arquivo Log", Kind::Text, "ACBrSAT.log"},
        {dados, sat, "NomeDLL", "edNomeDLL", "Nome Biblioteca", Kind::Text, "C:\\SAT\\SAT.DLL"},
        {dados, sat, "CodigoAtivacao", "edtCodigoAtivacao", "Código de Ativação", Kind::Secret, "123456"},
        {dados, sat, "CodigoUF", "edtCodUF", "Código UF", Kind::Text, "35"},
        {dados, sat, "NumeroCaixa", "seNumeroCaixa", "Número Caixa", Kind::Spin, 1, {}, 1, 999},
        {dados, sat, "Ambiente", "cbxAmbiente", "Ambiente", Kind::Combo, 1, kAmbientes},
        {dados, sat, "PaginaDeCodigo", "sePagCod", "Página de Código", Kind::Spin, 0, {}, 0, 65001},
        {dados, sat, "versaoDadosEnt", "sfeVersaoEnt", "Versão Dados", Kind::Text, "0.07"},
        {dados, sat, "FormatarXML", "cbxFormatXML", "Formatar XML", Kind::Check, true},
        {dados, sat, "UTF8", "cbxUTF8", "UTF8", Kind::Check, false},
        {dados, sat, "RetirarAcentos", "cbxRemoverAcentos", "Remover Acentos", Kind::Check, true},
        {dados, sat, "SalvarCFe", "cbxSalvarCFe", "Salvar CFe", Kind::Check, true},
        {dados, sat, "SalvarCFeCanc", "cbxSalvarCFeCanc", "Salvar CFeCanc", Kind::Check, true},
        {dados, sat, "SalvarEnvio", "cbxSalvarEnvio", "Salvar Envio", Kind::Check, true},
        {dados, sat, "SepararPorCNPJ", "cbxSepararPorCNPJ", "Separar por CNPJ", Kind::Check, true},
        {dados, sat, "SepararPorModelo", "cbxSepararPorModelo", "Separar por Modelo", Kind::Check, true},
        {dados, sat, "SepararPorDIA", "cbxSepararPorDia", "Separar por Dia", Kind::Check, true},
        {dados, sat, "SepararPorMES", "cbxSepararPorMes", "Separar por Mês", Kind::Check, true},
        {dados, sat, "SepararPorANO", "cbxSepararPorAno", "Separar por Ano", Kind::Check, true},
        {val, sat, "SchemaVendaAPL", "edSchemaVendaAPL", "Schema Venda Aplicação", Kind::Text, ""},
        {val, sat, "SchemaVendaSAT", "edSchemaVendaSAT", "Schema Venda SAT", Kind::Text, ""},
        {val, sat, "XMLLib", "cbxXmlSignLib", "Biblioteca XML", Kind::Combo, 4, kXmlLib},
        {imp, "PosPrinter", "Modelo", "cbxModeloPosPrinter", "Modelo", Kind::Combo, 1, kPosModelos},
        {imp, "PosPrinter", "Porta", "cbxPorta", "Porta", Kind::Text, ""},
        {imp, "PosPrinter", "PaginaDeCodigo", "cbxPagCodigo", "Página de Código", Kind::Combo, 0, kPagCodigo},
        {imp, "PosPrinter", "ParamsString", "", "", Kind::Text, ""},
        {imp, "PosPrinter", "Colunas", "seColunas", "Colunas", Kind::Spin, 48, {}, 1, 999},
        {imp, "PosPrinter", "EspacoLinhas", "seEspLinhas", "Espaço entre linhas", Kind::Spin, 40, {}, 0, 255},
        {imp, "PosPrinter", "LinhasEntreCupons", "seLinhasPular", "Linhas entre cupons", Kind::Spin, 7, {}, 0, 255},
        {emt, "Emit", "CNPJ", "edtEmitCNPJ", "CNPJ", Kind::Text, ""},
        {emt, "Emit", "IE", "edtEmitIE", "IE", Kind::Text, ""},
        {emt, "Emit", "IM", "edtEmitIM", "IM", Kind::Text, ""},
        {emt, "Emit", "RegTributario", "cbxRegTributario", "Regime Tributário", Kind::Combo, 0, kRegTrib},
        {emt, "Emit", "RegTribISSQN", "cbxRegTribISSQN", "Regime Tributário ISSQN", Kind::Combo, 0, kRegIss},
        {emt, "Emit", "IndRatISSQN", "cbxIndRatISSQN", "Ind. Rateio ISSQN", Kind::Combo, 0, kIndRat},
        {swh, "SwH", "CNPJ", "edtSwHCNPJ", "CNPJ", Kind::Text, "11111111111111"},
        {swh, "SwH", "Assinatura", "edtSwHAssinatura", "Assinatura Sw.House (344 caracteres)", Kind::Text,
         "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"},
        {imp, "Fortes", "UsarFortes", "cbUsarFortes", "Usar Fortes", Kind::Check, true},
        {imp, "Fortes", "Largura", "seLargura", "Largura", Kind::Spin, 80, {}, 0, 999},
        {imp, "Fortes", "MargemTopo", "seMargemTopo", "Margem Topo", Kind::Spin, 2, {}, 0, 99},
        {imp, "Fortes", "MargemFundo", "seMargemFundo", "Margem Fundo", Kind::Spin, 4, {}, 0, 99},
        {imp, "Fortes", "MargemEsquerda", "seMargemEsquerda", "Margem Esquerda", Kind::Spin, 2, {}, 0, 99},
        {imp, "Fortes", "MargemDireita", "seMargemDireita", "Margem Direita", Kind::Spin, 2, {}, 0, 99},
        {imp, "Fortes", "Preview", "cbPreview", "Preview", Kind::Check, true},
        {imp, "Printer", "Name", "lImpressora", "Impressora", Kind::Text, ""},
        {imp, "EscPos", "ImprimirChaveUmaLinha", "cbImprimirChaveUmaLinha", "Chave em 1 linha", Kind::Check, false},
        {imp, "Printer", "ImprimirItemUmaLinha", "cbImprimir1Linha", "Item em 1 linha", Kind::Check, false},
        {imp, "Printer", "ImprimeDescAcres", "cbImprimirDescAcres", "Imprime Desc/Acres", Kind::Check, true},
        {imp, "Printer", "LogoLateral", "cbLogoLateral", "Logo Lateral", Kind::Check, false},
        {imp, "Printer", "QRCodeLateral", "cbQRCodeLateral", "QRCode Lateral", Kind::Check, true},
        {rede, "Rede", "tipoInter", "rgRedeTipoInter", "Tipo Rede", Kind::Combo, 0, kTipoInter},
        {rede, "Rede", "tipoLan", "rgRedeTipoLan", "Tipo LAN", Kind::Combo, 0, kTipoLan},
        {rede, "Rede", "SSID", "edRedeSSID", "SSID", Kind::Text, ""},
        {rede, "Rede", "seg", "cbxRedeSeg", "Seg:", Kind::Combo, 0, kSeg},
        {rede, "Rede", "codigo", "edRedeCodigo", "Código", Kind::Secret, ""},
        {rede, "Rede", "lanIP", "edRedeIP", "IP", Kind::Text, ""},
        {rede, "Rede", "lanMask", "edRedeMask", "Máscara", Kind::Text, ""},
        {rede, "Rede", "lanGW", "edRedeGW", "Gateway", Kind::Text, ""},
        {rede, "Rede", "lanDNS1", "edRedeDNS1", "DNS 1", Kind::Text, ""},
        {rede, "Rede", "lanDNS2", "edRedeDNS2", "DNS 2", Kind::Text, ""},
        {rede, "Rede", "usuario", "edRedeUsuario", "Usuário", Kind::Text, ""},
        {rede, "Rede", "senha", "edRedeSenha", "Senha", Kind::Secret, ""},
        {rede, "Rede", "proxy", "cbxRedeProxy", "Proxy", Kind::Combo, 0, kProxy},
        {rede, "Rede", "proxy_ip", "edRedeProxyIP", "IP Proxy", Kind::Text, ""},
        {rede, "Rede", "proxy_porta", "edRedeProxyPorta", "Porta Proxy", Kind::Spin, 0, {}, 0, 999999},
        {rede, "Rede", "proxy_user", "edRedeProxyUser", "Usuário Proxy", Kind::Text, ""},
        {rede, "Rede", "proxy_senha", "edRedeProxySenha", "Senha Proxy", Kind::Secret, ""},
        {mfe, "MFE", "Input", "edMFEInput", "Input", Kind::Text, "c:\\Integrador\\Input\\"},
        {mfe, "MFE", "Output", "edMFEOutput", "Output", Kind::Text, "c:\\Integrador\\Output\\"},
        {mfe, "MFE", "Timeout", "seMFETimeout", "Timeout", Kind::Spin, 30, {}, 0, 9999},
    };

    auto* central = new QWidget(this);
    auto* root = new QHBoxLayout(central);
    auto* left = new QGroupBox(QStringLiteral("Inicialização"), central);
    auto* leftLay = new QVBoxLayout(left);
    auto* cbxModelo = new QComboBox(left);
    cbxModelo->setObjectName(QStringLiteral("cbxModelo"));
    cbxModelo->addItems(kModelos);
    leftLay->addWidget(cbxModelo);
    bInicializar_ = new QPushButton(QStringLiteral("Inicializar"), left);
    bInicializar_->setObjectName(QStringLiteral("bInicializar"));
    connect(bInicializar_, &QPushButton::clicked, this, &TF_SAT::inicializar);
    leftLay->addWidget(bInicializar_);
    auto* params = new QGroupBox(QStringLiteral("Parâmetros"), left);
    auto* pl = new QHBoxLayout(params);
    auto* btLer = new QPushButton(QStringLiteral("Ler"), params);
    btLer->setObjectName(QStringLiteral("btLerParams"));
    btLer->hide();
    connect(btLer, &QPushButton::clicked, this, &TF_SAT::lerParams);
    btSalvarParams_ = new QPushButton(QStringLiteral("Salvar"), params);
    btSalvarParams_->setObjectName(QStringLiteral("btSalvarParams"));
    connect(btSalvarParams_, &QPushButton::clicked, this, &TF_SAT::salvarParams);
    pl->addWidget(btLer);
    pl->addWidget(btSalvarParams_);
    leftLay->addWidget(params);
    leftLay->addStretch();
    root->addWidget(left);

    auto* right = new QVBoxLayout;
    config_ = new QTabWidget(central);
    config_->setObjectName(QStringLiteral("Configuracao"));
    QMap<QString, QFormLayout*> forms;
    // Sets the order of the tabs. A tab name used in the table must also be listed here, because
    // looking up an unknown name in forms yields a null layout that the loop below would
    // dereference.
    for (const QString& t : {dados, emt, swh, rede, imp, mfe, val}) {
        auto* page = new QWidget(config_);
        forms[t] = new QFormLayout(page);
        config_->addTab(page, t);
    }
    // Taken by reference because the widget pointer is stored back into the row; a copy would
    // leave lerParams and salvarParams treating the setting as one without an editor.
    for (Setting& s : settings_) {
        if (s.control.isEmpty())
            continue; // kept as read, no editor
        QWidget* parentPage = forms[s.tab]->parentWidget();
        QWidget* w = nullptr;
        switch (s.kind) {
        case Kind::Text:
            w = new QLineEdit(parentPage);
            break;
        case Kind::Secret: {
            auto* e = new QLineEdit(parentPage);
            e->setEchoMode(QLineEdit::Password);
            w = e;
            break;
        }
        case Kind::Combo: {
            auto* c = new QComboBox(parentPage);
            c->addItems(s.items);
            w = c;
            break;
        }
        case Kind::Spin: {
            auto* sp = new QSpinBox(parentPage);
            sp->setRange(s.min, s.max);
            w = sp;
            break;
        }
        case Kind::Check:
            w = new QCheckBox(s.caption, parentPage);
            break;
        }
        w->setObjectName(s.control);
        s.widget = w;
        // A check box carries its own caption, so it takes the whole row; the other kinds get the
        // caption as a separate label, which updateRede later hides together with the field.
        if (s.kind == Kind::Check)
            forms[s.tab]->addRow(w);
        else
            forms[s.tab]->addRow(s.caption, w);
    }
    auto* cbUsarEscPos = new QCheckBox(QStringLiteral("Usar EscPOS"), config_);
    cbUsarEscPos->setObjectName(QStringLiteral("cbUsarEscPos"));
    forms[imp]->addRow(cbUsarEscPos);
    auto* cbUsarFortes = qobject_cast<QCheckBox*>(control(QStringLiteral("cbUsarFortes")));
    // The two boxes are kept opposite by a pair of connections that do not loop, because toggled
    // fires only on a real change. Ticking Fortes unticks EscPOS; that signal asks Fortes to be
    // ticked, which it already is, and the chain ends. Only the Fortes box has a row in the table,
    // so only its state is saved.
    connect(cbUsarFortes, &QCheckBox::toggled, cbUsarEscPos,
            [cbUsarEscPos](bool on) { cbUsarEscPos->setChecked(!on); });
    connect(cbUsarEscPos, &QCheckBox::toggled, cbUsarFortes,
            [cbUsarFortes](bool on) { cbUsarFortes->setChecked(!on); });
    // Connected after the items were added, so filling the combos does not call updateRede while
    // the form is still incomplete.
    for (const char* n : {"rgRedeTipoInter", "rgRedeTipoLan", "cbxRedeProxy"})
        connect(qobject_cast<QComboBox*>(control(QString::fromLatin1(n))), &QComboBox::currentIndexChanged, this,
                &TF_SAT::updateRede);
    right->addWidget(config_);

    results_ = new QTabWidget(central);
    // Adds a text box directly as a tab page of the results area. The object name lets other code
    // find it, and the returned pointer is kept in a member.
    auto memo = [&](const QString& name, const QString& tab) {
        auto* m = new QPlainTextEdit(results_);
        m->setObjectName(name);
        results_->addTab(m, tab);
        return m;
    };
    mLog_ = memo(QStringLiteral("mLog"), QStringLiteral("Log de Comandos"));
    mLog_->setReadOnly(true);
    // Left editable on purpose of use: enviarVenda, testeFimAFim and validarXmlGerado take
    // whatever text is here at that moment, whether generated, loaded or typed.
    mVendaEnviar_ = memo(QStringLiteral("mVendaEnviar"), QStringLiteral("XML Gerado"));
    mRecebido_ = memo(QStringLiteral("mRecebido"), QStringLiteral("XML Recebido"));
    mRecebido_->setReadOnly(true);
    {
        auto* page = new QWidget(results_);
        auto* lay = new QVBoxLayout(page);
        auto* linha = new QHBoxLayout;
        linha->addWidget(new QLabel(QStringLiteral("Chave Cancelamento:"), page));
        auto* chave = new QLineEdit(page);
        chave->setObjectName(QStringLiteral("edChaveCancelamento"));
        linha->addWidget(chave);
        lay->addLayout(linha);
        // This box shares its tab with the key field, so the tab page is its parent;
        // gerarXmlCancelamento passes that parent, not the box, to bring the tab forward.
        mCancelamentoEnviar_ = new QPlainTextEdit(page);
        mCancelamentoEnviar_->setObjectName(QStringLiteral("mCancelamentoEnviar"));
        lay->addWidget(mCancelamentoEnviar_);
        results_->addTab(page, QStringLiteral("XML Cancelamento"));
    }
    mRede_ = memo(QStringLiteral("mRede"), QStringLiteral("XML Rede"));
    mRede_->setReadOnly(true);
    right->addWidget(results_);
    root->addLayout(right, 1);
    setCentralWidget(central);

    panelSessao_ = new QLabel(this);
    panelCodigo_ = new QLabel(this);
    statusBar()->addWidget(panelSessao_);
    statusBar()->addWidget(panelCodigo_);
}

void TF_SAT::addMenu()
{
    // Ties a menu entry to a member slot without arguments; Qt drops the checked flag that
    // triggered carries. Entries stay enabled without a link, since ensureLinked does the refusing
    // when the command runs.
    auto add = [this](QMenu* m, const QString& caption, void (TF_SAT::*slot)()) {
        QAction* a = m->addAction(caption);
        connect(a, &QAction::triggered, this, slot);
    };
    QMenu* ativ = menuBar()->addMenu(QStringLiteral("Ativação"));
    add(ativ, QStringLiteral("Ativar SAT"), &TF_SAT::ativarSAT);
    add(ativ, QStringLiteral("Comunicar Certificado"), &TF_SAT::comunicarCertificado);
    add(ativ, QStringLiteral("Associar Assinatura"), &TF_SAT::associarAssinatura);
    add(ativ, QStringLiteral("Bloquear SAT"), &TF_SAT::bloquearSAT);
    add(ativ, QStringLiteral("Desbloquear SAT"), &TF_SAT::desbloquearSAT);
    add(ativ, QStringLiteral("Trocar  Código de Ativação"), &TF_SAT::trocarCodigoAtivacao);
    QMenu* venda = menuBar()->addMenu(QStringLiteral("Venda"));
    add(venda, QStringLiteral("Gerar Venda"), &TF_SAT::gerarVenda);
    add(venda, QStringLiteral("Enviar Venda"), &TF_SAT::enviarVenda);
    add(venda, QStringLiteral("Imprimir Extrato Venda"), &TF_SAT::imprimirExtratoVenda);
    add(venda, QStringLiteral("Imprimir Extrato Venda Resumido"), &TF_SAT::imprimirExtratoVendaResumido);
    add(venda, QStringLiteral("Validar XML Gerado Aplicação"), &TF_SAT::validarXmlGerado);
    add(venda, QStringLiteral("Carregar XML"), &TF_SAT::carregarXml);
    QMenu* canc = menuBar()->addMenu(QStringLiteral("Cancelamento"));
    add(canc, QStringLiteral("Gerar XML Cancelamento"), &TF_SAT::gerarXmlCancelamento);
    add(canc, QStringLiteral("Enviar Cancelamento"), &TF_SAT::enviarCancelamento);
    add(canc, QStringLiteral("Imprimir Extrato Cancelamento"), &TF_SAT::imprimirExtratoCancelamento);
    QMenu* cons = menuBar()->addMenu(QStringLiteral("Consultas"));
    add(cons, QStringLiteral("Consultar Status Operacional"), &TF_SAT::consultarStatusOperacional);
    add(cons, QStringLiteral("Consultar SAT"), &TF_SAT::consultarSAT);
    add(cons, QStringLiteral("Consultar Numero Sessão"), &TF_SAT::consultarNumeroSessao);
    QMenu* conf = menuBar()->addMenu(QStringLiteral("Configuração"));
    add(conf, QStringLiteral("Atualizar Software SAT"), &TF_SAT::atualizarSoftware);
    add(conf, QStringLiteral("Ler XML Interface Rede"), &TF_SAT::lerXmlRede);
    add(conf, QStringLiteral("Gerar XML Interface Rede"), &TF_SAT::gerarXmlRede);
    add(conf, QStringLiteral("Configurar Interface Rede"), &TF_SAT::configurarRede);
    QMenu* div = menuBar()->addMenu(QStringLiteral("Diversos"));
    add(div, QStringLiteral("Teste Fim a Fim"), &TF_SAT::testeFimAFim);
    add(div, QStringLiteral("Extrair Logs"), &TF_SAT::extrairLogs);
    QAction* limpa = menuBar()->addAction(QStringLiteral("Limpar"));
    connect(limpa, &QAction::triggered, this, &TF_SAT::limpar);
}

// Searches the whole child tree by object name and returns null when nothing matches. Most callers
// use the result unchecked, so renaming a control in the table means renaming it at each lookup
// too; the compiler cannot catch a mismatch.
QWidget* TF_SAT::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

// Works for line edits only. A combo, a spin box or a misspelt name gives an empty string instead
// of an error, which is why spin and combo values are fetched through their own types elsewhere.
QString TF_SAT::text(const QString& name) const
{
    if (auto* e = qobject_cast<QLineEdit*>(control(name)))
        return e->text();
    return {};
}

// Brings the network tab in line with its three selectors. It runs when one of them changes and
// once at the end of lerParams, since setting a combo to the position it already has sends no
// signal.
void TF_SAT::updateRede()
{
    // Only the fields of the chosen kind of link are shown.
    const int inter = qobject_cast<QComboBox*>(control(QStringLiteral("rgRedeTipoInter")))->currentIndex();
    const int lan = qobject_cast<QComboBox*>(control(QStringLiteral("rgRedeTipoLan")))->currentIndex();
    const bool proxy = qobject_cast<QComboBox*>(control(QStringLiteral("cbxRedeProxy")))->currentIndex() != 0;
    auto* form = qobject_cast<QFormLayout*>(control(QStringLiteral("edRedeSSID"))->parentWidget()->layout());
    // The label has to be hidden along with its field, or the form would keep a caption with
    // nothing beside it.
    auto show = [form, this](const char* name, bool on) {
        QWidget* w = control(QString::fromLatin1(name));
        w->setVisible(on);
        if (QWidget* label = form->labelForField(w))
            label->setVisible(on);
    };
    // Position 1 of kTipoInter is WIFI. The tests below use kTipoLan, where 1 is PPPoE and 2 is
    // IPFIX; DHCP, at 0, needs none of these fields. Hidden fields keep their text and are still
    // saved and exported.
    for (const char* n : {"edRedeSSID", "cbxRedeSeg", "edRedeCodigo"})
        show(n, inter == 1);
    for (const char* n : {"edRedeUsuario", "edRedeSenha"})
        show(n, lan == 1);
    for (const char* n : {"edRedeIP", "edRedeMask", "edRedeGW", "edRedeDNS1", "edRedeDNS2"})
        show(n, lan == 2);
    // Proxy fields are greyed out rather than hidden, so their values stay visible while position
    // 0, no proxy, is selected.
    for (const char* n : {"edRedeProxyIP", "edRedeProxyPorta", "edRedeProxyUser", "edRedeProxySenha"})
        control(QString::fromLatin1(n))->setEnabled(proxy);
}

// Fills the form from the ini file, using the table's default for a missing key. Edits not yet
// saved are overwritten. The file is opened afresh on each call, so changes made outside the
// window are picked up.
void TF_SAT::lerParams()
{
    IniFile ini(path_);
    // Clamped to the four models: a stored 7 selects position 3 and a negative number selects 0.
    // This combo is not in the table, so it is read and written separately.
    qobject_cast<QComboBox*>(control(QStringLiteral("cbxModelo")))
        ->setCurrentIndex(qBound(0, ini.readInt(QStringLiteral("SAT"), QStringLiteral("Modelo"), 0), 3));
    for (Setting& s : settings_) {
        if (!s.widget) {
            s.def = ini.readString(s.section, s.key, s.def.toString()); // kept unchanged
            continue;
        }
        switch (s.kind) {
        case Kind::Text:
            qobject_cast<QLineEdit*>(s.widget)->setText(ini.readString(s.section, s.key, s.def.toString()));
            break;
        case Kind::Secret:
            qobject_cast<QLineEdit*>(s.widget)->setText(ini.readSecret(s.section, s.key, s.def.toString()));
            break;
        case Kind::Combo: {
            auto* c = qobject_cast<QComboBox*>(s.widget);
            // A position outside the list is pulled to the nearest end instead of leaving the
            // combo blank. With the five entries of kXmlLib, a stored 9 becomes 4 and a stored -1
            // becomes 0.
            c->setCurrentIndex(
                qBound(0, ini.readInt(s.section, s.key, s.def.toInt()), static_cast<int>(c->count()) - 1));
            break;
        }
        case Kind::Spin:
            // QSpinBox forces the value into the range set in build, so a stored Colunas of 0
            // shows as 1, and the next save writes that 1.
            qobject_cast<QSpinBox*>(s.widget)->setValue(ini.readInt(s.section, s.key, s.def.toInt()));
            break;
        case Kind::Check:
            qobject_cast<QCheckBox*>(s.widget)->setChecked(ini.readBool(s.section, s.key, s.def.toBool()));
            break;
        }
    }
    auto* apl = qobject_cast<QLineEdit*>(control(QStringLiteral("edSchemaVendaAPL")));
    // Fills the field only when no schema is configured and the file exists. The name is relative,
    // so it is looked up in the process's working directory, and once filled in it is stored by
    // the next save.
    if (apl->text().isEmpty() && QFile::exists(QStringLiteral("CfeDadosVendaAPL_0007.xsd")))
        apl->setText(QStringLiteral("CfeDadosVendaAPL_0007.xsd"));
    auto* vsat = qobject_cast<QLineEdit*>(control(QStringLiteral("edSchemaVendaSAT")));
    if (vsat->text().isEmpty() && QFile::exists(QStringLiteral("CfeDadosVendaSAT_0007.xsd")))
        vsat->setText(QStringLiteral("CfeDadosVendaSAT_0007.xsd"));
    updateRede();
}

// Writes the whole form, not just what changed, and puts the file on disk only with the final save
// call. trocarCodigoAtivacao relies on it too, so changing the activation code also stores other
// pending edits.
void TF_SAT::salvarParams()
{
    IniFile ini(path_);
    ini.writeInt(QStringLiteral("SAT"), QStringLiteral("Modelo"),
                 qobject_cast<QComboBox*>(control(QStringLiteral("cbxModelo")))->currentIndex());
    try {
        for (const Setting& s : settings_) {
            if (!s.widget) {
                // Writes back the text lerParams kept for a setting without an editor, so saving
                // from this screen does not reset it to the default.
                ini.writeString(s.section, s.key, s.def.toString());
                continue;
            }
            switch (s.kind) {
            case Kind::Text:
                ini.writeString(s.section, s.key, qobject_cast<QLineEdit*>(s.widget)->text());
                break;
            case Kind::Secret:
                ini.writeSecret(s.section, s.key, qobject_cast<QLineEdit*>(s.widget)->text());
                break;
            case Kind::Combo:
                ini.writeInt(s.section, s.key, qobject_cast<QComboBox*>(s.widget)->currentIndex());
                break;
            case Kind::Spin:
                ini.writeInt(s.section, s.key, qobject_cast<QSpinBox*>(s.widget)->value());
                break;
            case Kind::Check:
                ini.writeBool(s.section, s.key, qobject_cast<QCheckBox*>(s.widget)->isChecked());
                break;
            }
        }
    } catch (const std::exception& e) {
        // Returning here skips save, so a failure halfway through the rows does not reach it with
        // a partly updated set of values.
        ctx_.dialogs.message(QString::fromUtf8(e.what()), MessageKind::Error);
        return;
    }
    if (!ini.save())
        ctx_.dialogs.message(ini.error(), MessageKind::Error);
}

void TF_SAT::log(const QString& line)
{
    mLog_->appendPlainText(line);
}

// Shared ending of a device command: session number and return code go to the status bar, the
// summary to the log. It runs for refusals as well as successes, so callers test the code
// themselves when they have more to do.
void TF_SAT::showAnswer(const SatAnswer& a)
{
    panelSessao_->setText(QString::number(a.numeroSessao));
    panelCodigo_->setText(QString::number(a.codigo));
    log(a.resumo());
}

// Tells whether a library is loaded or the Integrador is configured, and shows the error itself,
// so callers simply return on false. It does not contact the device.
bool TF_SAT::ensureLinked()
{
    if (sat_.loaded())
        return true;
    ctx_.dialogs.message(QStringLiteral("ACBrSAT não foi inicializado corretamente"), MessageKind::Error);
    return false;
}

// Runs a callable that returns a SatAnswer. Checks placed inside the callable, such as
// recusaCnpjComLetras, are covered by the same catch and stop the call before the device is
// reached. If the callable throws, showAnswer is skipped and the status bar keeps the previous
// answer.
template <typename F> void TF_SAT::command(F&& f)
{
    if (!ensureLinked())
        return;
    try {
        const SatAnswer a = f();
        showAnswer(a);
    } catch (const Error& e) {
        // Device, document and database errors alike: shown, the screen stays usable.
        showError(ctx_.dialogs, e);
    }
}

// One button both links and unlinks. When something is linked, a click only unlinks; a second
// click is needed to link again, for instance after choosing another model. Values come from the
// controls, so unsaved edits take effect.
void TF_SAT::inicializar()
{
    if (sat_.loaded()) {
        sat_.unload();
        bInicializar_->setText(QStringLiteral("Inicializar"));
        return;
    }
    const int modelo = qobject_cast<QComboBox*>(control(QStringLiteral("cbxModelo")))->currentIndex();
    try {
        // Thrown rather than shown here so that it ends in the same catch as a failed load,
        // leaving the button caption as it was.
        if (modelo == 0)
            throw SatError(QStringLiteral("ACBrSAT não foi inicializado corretamente"));
        if (modelo == 2)
            log(QStringLiteral("Modelo satDinamico_stdcall: no Linux a biblioteca usa a convenção C."));
        // The Integrador needs two folders and a timeout instead of a library path. The timeout is
        // read from the spin box directly because text() understands only line edits.
        if (modelo == 3)
            sat_.useIntegrador({text(QStringLiteral("edMFEInput")), text(QStringLiteral("edMFEOutput")),
                                findChild<QSpinBox*>(QStringLiteral("seMFETimeout"))->value()});
        else
            sat_.load(text(QStringLiteral("edNomeDLL")));
        // Reached only when linking did not throw, so the caption changes only after success.
        bInicializar_->setText(QStringLiteral("DesInicializar"));
    } catch (const SatError& e) {
        showError(ctx_.dialogs, e);
    }
}

// The state code is parsed before anything else, so an empty or non-numeric value is reported even
// without a link and never gets to the device.
void TF_SAT::ativarSAT()
{
    bool ok = false;
    const int uf = text(QStringLiteral("edtCodUF")).toInt(&ok);
    if (!ok) {
        ctx_.dialogs.message(QStringLiteral("'%1' is not a valid integer value").arg(text(QStringLiteral("edtCodUF"))),
                             MessageKind::Error);
        return;
    }
    command([&] {
        recusaCnpjComLetras(emitente(), {}); // the device takes digits only
        return sat_.ativarSAT(1, text(QStringLiteral("edtCodigoAtivacao")), text(QStringLiteral("edtEmitCNPJ")), uf);
    });
}

void TF_SAT::bloquearSAT()
{
    command([&] { return sat_.bloquearSAT(text(QStringLiteral("edtCodigoAtivacao"))); });
}

void TF_SAT::desbloquearSAT()
{
    command([&] { return sat_.desbloquearSAT(text(QStringLiteral("edtCodigoAtivacao"))); });
}

// Asks for everything first and contacts the device last, so cancelling any of the three prompts
// changes nothing. The first prompt starts with the code on screen and also accepts the emergency
// code; the second answer tells the device which of the two was given.
void TF_SAT::trocarCodigoAtivacao()
{
    const QString titulo = QStringLiteral("Trocar Código de Ativação");
    const auto atual = ctx_.dialogs.input(titulo, QStringLiteral("Entre com o Código de Ativação ou de Emergência:"),
                                          text(QStringLiteral("edtCodigoAtivacao")), true);
    if (!atual)
        return;
    const auto tipo = ctx_.dialogs.input(titulo,
                                         QStringLiteral("Qual o Tipo do Código Informado anteriormente ?\n"
                                                        "1 – Código de Ativação\n2 – Código de Ativação de Emergência"),
                                         QStringLiteral("1"));
    if (!tipo)
        return;
    const auto novo =
        ctx_.dialogs.input(titulo, QStringLiteral("Entre com o Número do Novo Código de Ativação:"), QString(), true);
    if (!novo)
        return;
    if (!ensureLinked())
        return;
    try {
        // The device call takes the new code and a confirmation; the one typed value serves as
        // both.
        const SatAnswer a = sat_.trocarCodigoDeAtivacao(*atual, tipo->trimmed().toInt(), *novo, *novo);
        showAnswer(a);
        // Stored only when the device took the new code.
        if (a.codigo == 18000) {
            // The field must be updated before salvarParams, which saves what the controls hold.
            // Otherwise the old code would stay in the file and later commands would send it.
            qobject_cast<QLineEdit*>(control(QStringLiteral("edtCodigoAtivacao")))->setText(*novo);
            log(QStringLiteral("Código de Ativação trocado com sucesso"));
            salvarParams();
        }
    } catch (const SatError& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_SAT::consultarSAT()
{
    command([&] { return sat_.consultarSAT(); });
}

// Lists the device's status fields in the log one per line, instead of the summary that command
// would write. The status bar is therefore updated here by hand.
void TF_SAT::consultarStatusOperacional()
{
    if (!ensureLinked())
        return;
    try {
        const SatAnswer a = sat_.consultarStatusOperacional(text(QStringLiteral("edtCodigoAtivacao")));
        panelSessao_->setText(QString::number(a.numeroSessao));
        panelCodigo_->setText(QString::number(a.codigo));
        // Without the success code the fields below cannot be relied on, so the raw answer is
        // logged and the listing skipped.
        if (a.codigo != 10000) {
            log(a.raw);
            return;
        }
        const QStringList& st = a.status;
        // Each label is paired with its position in the answer's status list. The positions skip
        // from 0 to 3 and from 3 to 8, so a label cannot be numbered by its place in this table.
        const std::pair<const char*, int> linhas[] = {
            {"NSERIE.........: ", 0},  {"LAN_MAC........: ", 3},  {"STATUS_LAN.....: ", 8},  {"NIVEL_BATERIA..: ", 9},
            {"MT_TOTAL.......: ", 10}, {"MT_USADA.......: ", 11}, {"DH_ATUAL.......: ", 12}, {"VER_SB.........: ", 13},
            {"VER_LAYOUT.....: ", 14}, {"ULTIMO_CFe.....: ", 15}, {"LISTA_INICIAL..: ", 16}, {"LISTA_FINAL....: ", 17},
            {"DH_CFe.........: ", 18}, {"DH_ULTIMA......: ", 19}, {"CERT_EMISSAO...: ", 20}, {"CERT_VENCIMENTO: ", 21},
            {"ESTADO_OPERACAO: ", 22}};
        // value() gives an empty text for a position past the end, so a shorter answer logs the
        // label alone instead of failing.
        for (const auto& [rotulo, i] : linhas)
            log(QString::fromUtf8(rotulo) + st.value(i));
    } catch (const SatError& e) {
        showError(ctx_.dialogs, e);
    }
}

// Accepts whole numbers from 1 up. Surrounding spaces are dropped, so " 123456 " works, while
// "12a", "0", an empty text or a number too large for an int is refused before the device is
// asked.
void TF_SAT::consultarNumeroSessao()
{
    const auto typed = ctx_.dialogs.input(QStringLiteral("Consultar Número de Sessão"),
                                          QStringLiteral("Entre com o Número de Sessão a ser consultada:"));
    if (!typed)
        return;
    bool ok = false;
    const int n = typed->trimmed().toInt(&ok);
    if (!ok || n < 1) {
        ctx_.dialogs.message(kInvalida, MessageKind::Error);
        return;
    }
    command([&] { return sat_.consultarNumeroSessao(text(QStringLiteral("edtCodigoAtivacao")), n); });
}

// The destination is asked first, so cancelling leaves the device alone. The file is opened only
// after a 15000 answer; a refused request therefore does not truncate an existing log of the same
// name.
void TF_SAT::extrairLogs()
{
    const auto arquivo = ctx_.dialogs.input(QStringLiteral("ExtrairLogs"),
                                            QStringLiteral("Informe o nome para criação do Arquivo de Log:"),
                                            QDir(ctx_.dm.settingsDir()).filePath(QStringLiteral("SAT.LOG")));
    if (!arquivo)
        return;
    command([&] {
        SatAnswer a = sat_.extrairLogs(text(QStringLiteral("edtCodigoAtivacao")));
        if (a.codigo == 15000) {
            QFile f(*arquivo);
            // Thrown from inside the callable so that command reports it; the answer itself is
            // then not shown, although the device did deliver the log.
            if (!f.open(QIODevice::WriteOnly) || f.write(a.arquivoTexto().toUtf8()) < 0)
                throw SatError(QStringLiteral("Não foi possível gravar o arquivo %1").arg(*arquivo));
        }
        return a;
    });
}

// Loads an XML into the box that fits it. Nothing on screen changes until the size, the reading
// and the whole parse have succeeded, so a rejected file leaves the previous text in place.
void TF_SAT::carregarXml()
{
    const QString path = ctx_.dialogs.openFile(QStringLiteral("Carregar XML"), ctx_.dm.settingsDir(),
                                               QStringLiteral("Arquivo XML|*.xml"));
    if (path.isEmpty())
        return;
    QFile f(path);
    // A missing file has size 0 and passes this test; the open below then reports it.
    if (f.size() > kMaxXml) {
        ctx_.dialogs.message(QStringLiteral("Arquivo grande demais para um CF-e: %1").arg(path), MessageKind::Error);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        ctx_.dialogs.message(QStringLiteral("Não foi possível ler o arquivo %1").arg(path), MessageKind::Error);
        return;
    }
    const QString xml = QString::fromUtf8(f.readAll());
    // Read through once, refusing DTDs and entities, before anything is shown.
    QXmlStreamReader r(xml);
    // The walk must reach the end of the document, because a syntax error in the last line shows
    // up only there. Predefined escapes such as the one for an ampersand arrive as ordinary
    // characters and are not treated as entity references.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isDTD() || r.isEntityReference()) {
            ctx_.dialogs.message(QStringLiteral("XML com DTD ou entidades não é aceito: %1").arg(path),
                                 MessageKind::Error);
            return;
        }
    }
    if (r.hasError()) {
        ctx_.dialogs.message(QStringLiteral("XML inválido em %1: %2").arg(path, r.errorString()), MessageKind::Error);
        return;
    }
    // A signature marks a document that came back from the device, so it goes to the box that
    // printing and cancellation read. Unsigned XML goes to the box that enviarVenda sends from.
    if (xml.contains(QStringLiteral("<Signature")))
        mRecebido_->setPlainText(xml);
    else
        mVendaEnviar_->setPlainText(xml);
}

// Checks the text as it stands in the box, including manual edits, against the layout version
// chosen on screen, the same field emitente() uses when generating. An empty result means valid;
// the outcome goes only to the log, and sending does not depend on it.
void TF_SAT::validarXmlGerado()
{
    const QString erro = validateCfeXml(mVendaEnviar_->toPlainText().toUtf8(), CfeSchemaKind::Venda,
                                        versaoLayout(text(QStringLiteral("sfeVersaoEnt"))));
    if (erro.isEmpty())
        log(QStringLiteral("XML Gerado pela aplicação, validado com sucesso"));
    else
        log(QStringLiteral("Erro na Validação do XML Gerado pela aplicação.") + QLatin1Char('\n') + erro);
}

namespace {
// Network keys in the order of the device's <config> document, and whether they are secrets.
const std::pair<const char*, const char*> kRede[] = {{"tipoInter", "rgRedeTipoInter"},
                                                     {"SSID", "edRedeSSID"},
                                                     {"seg", "cbxRedeSeg"},
                                                     {"codigo", "edRedeCodigo"},
                                                     {"tipoLan", "rgRedeTipoLan"},
                                                     {"lanIP", "edRedeIP"},
                                                     {"lanMask", "edRedeMask"},
                                                     {"lanGW", "edRedeGW"},
                                                     {"lanDNS1", "edRedeDNS1"},
                                                     {"lanDNS2", "edRedeDNS2"},
                                                     {"usuario", "edRedeUsuario"},
                                                     {"senha", "edRedeSenha"},
                                                     {"proxy", "cbxRedeProxy"},
                                                     {"proxy_ip", "edRedeProxyIP"},
                                                     {"proxy_porta", "edRedeProxyPorta"},
                                                     {"proxy_user", "edRedeProxyUser"},
                                                     {"proxy_senha", "edRedeProxySenha"}};

// Names the keys that redeXml masks. A new confidential key in kRede has to be added here as well,
// or its value would appear in the on-screen copy.
bool segredo(const QString& key)
{
    return key == QLatin1String("codigo") || key == QLatin1String("senha") || key == QLatin1String("proxy_senha");
}

// Gives the XML text for a position in kSeg, or an empty text when nothing is selected. lerXmlRede
// holds the same list for the way back, so the two must change together.
QString segTexto(int i)
{
    static const QStringList t = {"NONE", "WEP", "WPA", "WPA2", "WPA-PERSONAL", "WPA-ENTERPRISE"};
    return t.value(i);
}
} // namespace

// Builds the network document from the controls, with the elements in the order of kRede. With
// mascarar set it gives the copy meant for the screen; without it, the one with real values for
// the file and the device.
QString TF_SAT::redeXml(bool mascarar) const
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("config"));
    for (const auto& [key, name] : kRede) {
        const QString k = QString::fromLatin1(key);
        QWidget* c = control(QString::fromLatin1(name));
        QString v;
        // The widget's type decides how its value is read. Among combos, seg is translated, proxy
        // becomes its position and the rest give their text: a choice of WIFI, segWPA2 and the
        // second proxy entry yields WIFI, WPA2 and 1.
        if (auto* e = qobject_cast<QLineEdit*>(c))
            v = e->text();
        else if (auto* sp = qobject_cast<QSpinBox*>(c))
            v = QString::number(sp->value());
        else if (auto* cb = qobject_cast<QComboBox*>(c))
            v = k == QLatin1String("seg")     ? segTexto(cb->currentIndex())
                : k == QLatin1String("proxy") ? QString::number(cb->currentIndex())
                                              : cb->currentText();
        // A fixed run of asterisks hides the length of the secret too. An empty value stays empty,
        // so the screen still shows that none was entered.
        if (mascarar && segredo(k) && !v.isEmpty())
            v = QStringLiteral("********");
        w.writeTextElement(k, v);
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// Shows the masked copy first, so cancelling the file dialog still leaves a preview. The saved
// file holds the real values, because lerXmlRede puts what it reads back into the fields and
// masked text would replace the codes.
void TF_SAT::gerarXmlRede()
{
    mRede_->setPlainText(redeXml(true));
    results_->setCurrentWidget(mRede_);
    const QString path = ctx_.dialogs.saveFile(QStringLiteral("Rede.xml"),
                                               QDir(ctx_.dm.settingsDir()).filePath(QStringLiteral("Rede.xml")),
                                               QStringLiteral("Arquivo XML|*.xml"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(redeXml(false).toUtf8()) < 0)
        ctx_.dialogs.message(QStringLiteral("Não foi possível gravar o arquivo %1").arg(path), MessageKind::Error);
}

// Shows the masked document and sends the real one. The preview is refreshed even when no device
// is linked and command refuses to go on.
void TF_SAT::configurarRede()
{
    mRede_->setPlainText(redeXml(true));
    const QString xml = redeXml(false);
    command([&] { return sat_.configurarInterfaceDeRede(text(QStringLiteral("edtCodigoAtivacao")), xml); });
}

// Reads a saved network document, fills the controls and passes the result on to the device.
// Values are first collected in a map and applied only once the whole file has parsed, so a broken
// file does not leave the form half changed.
void TF_SAT::lerXmlRede()
{
    const QString path = ctx_.dialogs.openFile(QStringLiteral("Ler XML Interface Rede"), ctx_.dm.settingsDir(),
                                               QStringLiteral("Arquivo XML|*.xml"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.size() > kMaxXml || !f.open(QIODevice::ReadOnly)) {
        ctx_.dialogs.message(QStringLiteral("Não foi possível ler o arquivo %1").arg(path), MessageKind::Error);
        return;
    }
    QMap<QString, QString> valores;
    QXmlStreamReader r(f.readAll());
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isDTD() || r.isEntityReference()) {
            ctx_.dialogs.message(QStringLiteral("XML com DTD ou entidades não é aceito: %1").arg(path),
                                 MessageKind::Error);
            return;
        }
        // Only direct children of the root are taken. Tracing a root with one SSID child: the root
        // makes depth 1, SSID makes it 2 and its text is read, the decrement returns it to 1, and
        // the root's end tag brings it to 0. The decrement is needed because readElementText
        // already consumed the child's end tag. A repeated element overwrites the earlier value.
        if (r.isStartElement() && ++depth == 2) {
            valores[r.name().toString()] = r.readElementText(); // consumes the end tag too
            --depth;
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    // Also catches a child that contains further elements, since readElementText raises an error
    // for those.
    if (r.hasError()) {
        ctx_.dialogs.message(QStringLiteral("XML inválido em %1: %2").arg(path, r.errorString()), MessageKind::Error);
        return;
    }
    for (const auto& [key, name] : kRede) {
        const QString k = QString::fromLatin1(key);
        // An element absent from the file leaves its field as it was, so a partial document
        // changes only what it names. Elements not listed in kRede are ignored.
        if (!valores.contains(k))
            continue;
        QWidget* c = control(QString::fromLatin1(name));
        const QString v = valores.value(k);
        if (auto* e = qobject_cast<QLineEdit*>(c))
            e->setText(v);
        else if (auto* sp = qobject_cast<QSpinBox*>(c))
            sp->setValue(v.toInt());
        else if (auto* cb = qobject_cast<QComboBox*>(c)) {
            int i = k == QLatin1String("seg")
                        ? QStringList{"NONE", "WEP", "WPA", "WPA2", "WPA-PERSONAL", "WPA-ENTERPRISE"}.indexOf(v)
                    : k == QLatin1String("proxy") ? v.toInt()
                                                  : cb->findText(v);
            // An unknown text gives -1 and a proxy number such as 7 is past the end; in both cases
            // the current choice is kept.
            if (i >= 0 && i < cb->count())
                cb->setCurrentIndex(i);
        }
    }
    // This menu entry does more than read: the new settings are sent at once if a device is
    // linked. If not, the form stays filled and the missing link is reported.
    configurarRede();
}

// The file is read before the link is checked, so an unreadable certificate is reported first. Its
// contents are passed on as text without any parsing here.
void TF_SAT::comunicarCertificado()
{
    const QString path = ctx_.dialogs.openFile(QStringLiteral("Comunicar Certificado"), ctx_.dm.settingsDir(),
                                               QStringLiteral("Certificado|*.cer|Arquivo Texto|*.txt"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.size() > kMaxXml || !f.open(QIODevice::ReadOnly)) {
        ctx_.dialogs.message(QStringLiteral("Não foi possível ler o arquivo %1").arg(path), MessageKind::Error);
        return;
    }
    const QString cert = QString::fromUtf8(f.readAll());
    command([&] { return sat_.comunicarCertificadoICPBRASIL(text(QStringLiteral("edtCodigoAtivacao")), cert); });
}

// The device expects both numbers as one string, software house first and issuer second: two CNPJs
// of 14 digits make 28 characters. Both are sent just as typed, so the order of this concatenation
// must not change.
void TF_SAT::associarAssinatura()
{
    command([&] {
        recusaCnpjComLetras(emitente(), {}); // the device takes digits only
        return sat_.associarAssinatura(text(QStringLiteral("edtCodigoAtivacao")),
                                       text(QStringLiteral("edtSwHCNPJ")) + text(QStringLiteral("edtEmitCNPJ")),
                                       text(QStringLiteral("edtSwHAssinatura")));
    });
}

void TF_SAT::atualizarSoftware()
{
    command([&] { return sat_.atualizarSoftwareSAT(text(QStringLiteral("edtCodigoAtivacao"))); });
}

// Sends the sale currently in the box as a test. Only a 9000 answer replaces the received XML;
// after a refusal the earlier document stays there.
void TF_SAT::testeFimAFim()
{
    const QString venda = mVendaEnviar_->toPlainText();
    if (venda.trimmed().isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("Gere ou carregue o XML da venda antes do teste."), MessageKind::Warning);
        return;
    }
    command([&] {
        SatAnswer a = sat_.testeFimAFim(text(QStringLiteral("edtCodigoAtivacao")), venda);
        if (a.codigo == 9000)
            mRecebido_->setPlainText(a.arquivoTexto());
        return a;
    });
}

// Returns the text of a chosen CF-e file, or nothing if the user cancelled or the file was
// unusable. Problems are already shown here, so callers return without another message.
std::optional<QString> TF_SAT::lerArquivoCFe(const QString& titulo)
{
    const QString path = ctx_.dialogs.openFile(titulo, ctx_.dm.settingsDir(), QStringLiteral("Arquivo XML|*.xml"));
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (f.size() > kMaxXml || !f.open(QIODevice::ReadOnly)) {
        ctx_.dialogs.message(QStringLiteral("Não foi possível ler o arquivo %1").arg(path), MessageKind::Error);
        return std::nullopt;
    }
    const QString xml = QString::fromUtf8(f.readAll());
    try {
        // Called only to find out whether the text can be read as a CF-e; the parsed result is
        // dropped because callers want the original XML.
        lerCFe(xml);
    } catch (const CfeError& e) {
        showError(ctx_.dialogs, e);
        return std::nullopt;
    }
    return xml;
}

// Parses the XML, binds it to the template modelo and then previews or prints it, depending on the
// preview box as it is on screen. Errors are shown here and not passed on, so callers cannot tell
// whether anything was printed.
void TF_SAT::imprimir(const QString& xml, bool cancelamento, const QString& modelo)
{
    try {
        const ExtratoCFe cfe = lerCFe(xml);
        // Sales and cancellations use different templates, so a document of the other kind is
        // refused before a template is loaded.
        if (cfe.cancelamento != cancelamento)
            throw CfeError(cancelamento ? QStringLiteral("O XML recebido não é de um cancelamento.")
                                        : QStringLiteral("O XML recebido não é de uma venda."));
        print::Report report;
        report.loadFromFile(reportTemplate(modelo, reportsDir_));
        bindExtrato(report, cfe, print::ReportData::fromRecord(ctx_.session.SQL_empresa));
        const print::PreparedReport prepared = report.prepare();
        if (findChild<QCheckBox*>(QStringLiteral("cbPreview"))->isChecked())
            print::showPreview(prepared, ctx_.dialogs, this);
        else
            prepared.print(text(QStringLiteral("lImpressora")));
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
    }
}

// The logged time covers the entire imprimir call, from parsing to preview or printing, and is
// written even if that call ended in an error message. A difference of 1530 ms is logged as 1.53.
void TF_SAT::imprimirExtratoVenda()
{
    const QDateTime inicio = ctx_.clock.now();
    imprimir(mRecebido_->toPlainText(), false, kExtratoTemplate);
    const QDateTime fim = ctx_.clock.now();
    log(QStringLiteral("Inciado em: ") + inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    log(QStringLiteral("Finalizado em: ") + fim.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    log(QStringLiteral("Diferença: ") + QString::number(inicio.msecsTo(fim) / 1000.0, 'f', 2)
        + QStringLiteral(" segundos"));
}

void TF_SAT::imprimirExtratoVendaResumido()
{
    imprimir(mRecebido_->toPlainText(), false, kExtratoResumidoTemplate);
}

void TF_SAT::imprimirExtratoCancelamento()
{
    imprimir(mRecebido_->toPlainText(), true, kExtratoCancelamentoTemplate);
}

// Hands the window the sale to work on. An empty code counts as no sale in gerarVenda, and the
// item list in dados is not used: it is replaced from the database at generation time.
void TF_SAT::setVenda(const QString& codigoVenda, const CfeVendaInput& dados)
{
    codigoVenda_ = codigoVenda;
    venda_ = dados;
}

// Collects issuer and software house data from the controls, not from the ini file, so unsaved
// edits count. The tax fields are list positions, which ties them to the order of kRegTrib,
// kRegIss and kIndRat.
CfeEmitente TF_SAT::emitente() const
{
    auto indice = [this](const char* name) {
        return qobject_cast<QComboBox*>(control(QString::fromLatin1(name)))->currentIndex();
    };
    auto marcado = [this](const char* name) {
        return qobject_cast<QCheckBox*>(control(QString::fromLatin1(name)))->isChecked();
    };
    CfeEmitente e;
    e.swhCnpj = text(QStringLiteral("edtSwHCNPJ"));
    e.signAC = text(QStringLiteral("edtSwHAssinatura"));
    e.cnpj = text(QStringLiteral("edtEmitCNPJ"));
    e.ie = text(QStringLiteral("edtEmitIE"));
    e.im = text(QStringLiteral("edtEmitIM"));
    e.regTributario = indice("cbxRegTributario");
    e.regTribISSQN = indice("cbxRegTribISSQN");
    e.indRatISSQN = indice("cbxIndRatISSQN");
    e.versaoDadosEnt = versaoLayout(text(QStringLiteral("sfeVersaoEnt")));
    e.formatarXml = marcado("cbxFormatXML");
    e.removerAcentos = marcado("cbxRemoverAcentos");
    return e;
}

// The box is cleared before anything can fail. An empty box is thus the sign of failure that
// enviarVenda tests, and an old sale cannot be mistaken for the new one.
void TF_SAT::gerarVenda()
{
    results_->setCurrentWidget(mVendaEnviar_->parentWidget());
    mVendaEnviar_->clear();
    if (codigoVenda_.isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("Nenhuma venda informada para gerar o CF-e."), MessageKind::Warning);
        return;
    }
    try {
        // Works on a copy, so generating again starts from the data given to setVenda, with the
        // items read anew from the database.
        CfeVendaInput in = venda_;
        in.itens = itensDaVenda(ctx_.dm, codigoVenda_);
        // The namespace is required: inside the class the plain name would find this member
        // function, which hides the free one.
        mVendaEnviar_->setPlainText(fiscal::gerarVenda(emitente(), in).xml);
        log(QStringLiteral("Venda Gerada"));
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
    }
}

// Sends the XML already in the box, and generates one only when the box is blank. If it is still
// blank after that, gerarVenda has already told the user why, so there is nothing more to report.
void TF_SAT::enviarVenda()
{
    if (mVendaEnviar_->toPlainText().trimmed().isEmpty())
        gerarVenda();
    const QString xml = mVendaEnviar_->toPlainText();
    if (xml.trimmed().isEmpty())
        return;
    results_->setCurrentWidget(mLog_);
    if (!ensureLinked())
        return;
    // The outcome comes back in separate parts, tested one by one below: a sale may have been sent
    // and still carry errors, so one part does not rule out another.
    const EnvioVendaSat r = enviarVendaSat(ctx_.dm, sat_, text(QStringLiteral("edtCodigoAtivacao")), codigoVenda_, xml);
    if (r.enviado) {
        const QString tracos(48, QLatin1Char('-'));
        log(tracos);
        log(QStringLiteral("Iniciado em: ") + r.inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        log(QStringLiteral("Finalizado em: ") + r.fim.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        log(QString());
        log(QStringLiteral("Tempo de Envio e Recebimento: ") + QString::number(r.inicio.msecsTo(r.fim) / 1000.0, 'f', 2)
            + QStringLiteral(" segundos"));
        log(tracos);
    }
    // An attempt without a returned document leaves the previous one available for printing.
    if (!r.recebido.isEmpty())
        mRecebido_->setPlainText(r.recebido);
    for (const QString& erro : r.erros)
        ctx_.dialogs.message(erro, MessageKind::Error);
    if (r.resposta)
        showAnswer(*r.resposta);
}

// Prepares a cancellation from a sale file without contacting the device. The sale is also placed
// in the received box, and the XML and key are left on their tab for checking before
// enviarCancelamento sends them.
void TF_SAT::gerarXmlCancelamento()
{
    const auto xml = lerArquivoCFe(QStringLiteral("Gerar XML Cancelamento"));
    if (!xml)
        return;
    // Parsed outside a try because lerArquivoCFe returns the text only after the same parser has
    // accepted it.
    const ExtratoCFe venda = lerCFe(*xml);
    if (venda.cancelamento) {
        ctx_.dialogs.message(QStringLiteral("O arquivo escolhido já é um cancelamento."), MessageKind::Warning);
        return;
    }
    // Issuer data comes from the saved ini file; only the software house CNPJ and signature are
    // then replaced with what is on screen. An unsaved change to another issuer field has no
    // effect here.
    SatSettings s = readSatSettings(path_);
    s.emitente.swhCnpj = text(QStringLiteral("edtSwHCNPJ"));
    s.emitente.signAC = text(QStringLiteral("edtSwHAssinatura"));
    mRecebido_->setPlainText(*xml);
    mCancelamentoEnviar_->setPlainText(gerarCancelamento(s.emitente, venda.chave, venda.numeroCaixa));
    // The parsed key comes without the CFe prefix, which is added for the field whose text is sent
    // to the device.
    findChild<QLineEdit*>(QStringLiteral("edChaveCancelamento"))->setText(QStringLiteral("CFe") + venda.chave);
    results_->setCurrentWidget(mCancelamentoEnviar_->parentWidget());
}

// Covers three starting points. With a blank XML box, both XML and key are built from the received
// sale; with XML but no key, the key is taken from the XML; with both present, they are sent as
// they stand.
void TF_SAT::enviarCancelamento()
{
    results_->setCurrentWidget(mLog_);
    auto* chave = findChild<QLineEdit*>(QStringLiteral("edChaveCancelamento"));
    QString xml = mCancelamentoEnviar_->toPlainText();
    if (xml.trimmed().isEmpty()) {
        // From the current CF-e.
        try {
            const ExtratoCFe venda = lerCFe(mRecebido_->toPlainText());
            SatSettings s = readSatSettings(path_);
            s.emitente.swhCnpj = text(QStringLiteral("edtSwHCNPJ"));
            s.emitente.signAC = text(QStringLiteral("edtSwHAssinatura"));
            xml = gerarCancelamento(s.emitente, venda.chave, venda.numeroCaixa);
            mCancelamentoEnviar_->setPlainText(xml);
            chave->setText(QStringLiteral("CFe") + venda.chave);
        } catch (const CfeError& e) {
            showError(ctx_.dialogs, e);
            return;
        }
    } else if (chave->text().trimmed().isEmpty()) {
        // Looks for the chCanc attribute of the first infCFe element and stops there. A DTD or an
        // unresolved entity ends the search with the key field still empty.
        QXmlStreamReader r(xml);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isDTD() || r.isEntityReference())
                break;
            if (r.isStartElement() && r.name() == QLatin1String("infCFe")) {
                chave->setText(r.attributes().value(QStringLiteral("chCanc")).toString());
                break;
            }
        }
    }
    command([&] {
        SatAnswer a = sat_.cancelarUltimaVenda(text(QStringLiteral("edtCodigoAtivacao")), chave->text().trimmed(), xml);
        // On 7000 the cancellation document replaces the sale in the received box.
        // imprimirExtratoCancelamento can then print it, while the sale extracts will refuse it
        // until a sale is loaded again.
        if (a.codigo == 7000)
            mRecebido_->setPlainText(a.arquivoTexto());
        return a;
    });
}

// Emptying the boxes also changes what the next send does: enviarVenda generates a new sale and
// enviarCancelamento builds from the received XML only when their box is blank. The log and the
// network preview are kept.
void TF_SAT::limpar()
{
    mVendaEnviar_->clear();
    mRecebido_->clear();
    mCancelamentoEnviar_->clear();
}

} // namespace mercalo

#include "dashboard/ui/f_painel.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/shell.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace mercalo {

using namespace dashboard;

namespace {

// Dark, distinct colours: they stay apart on a grey printer too.
const QColor kAzul(0x1f, 0x4e, 0x79);
const QColor kLaranja(0xc5, 0x5a, 0x11);
const QColor kVerde(0x38, 0x76, 0x1d);
const QColor kRoxo(0x70, 0x30, 0xa0);
const QColor kCinza(0x59, 0x59, 0x59);

std::atomic<int> proximaConexao{0};

QString dinheiro(double v)
{
    return money::formatMoney(v);
}

// A step of 1, 2 or 5 times a power of ten giving about five lines up to `max`.
double passo(double max)
{
    if (max <= 0)
        return 1;
    const double bruto = max / 5;
    const double p10 = std::pow(10.0, std::floor(std::log10(bruto)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (bruto <= m * p10)
            return m * p10;
    return 10 * p10;
}

// A value axis whose labels are written the Brazilian way ("1.500", "2,5").
QCategoryAxis* eixoValores(double min, double max, int decimais = 0)
{
    auto* eixo = new QCategoryAxis;
    eixo->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double p = passo(std::max(max, -min));
    const double ini = min < 0 ? std::floor(min / p) * p : 0;
    double fim = std::ceil(max / p) * p;
    if (fim <= ini)
        fim = ini + p;
    const int casas = p < 1 ? std::max(decimais, 2) : decimais;
    for (double v = ini; v <= fim + p / 2; v += p)
        eixo->append(money::formatNumber(v, casas), v);
    eixo->setRange(ini, fim);
    eixo->setStartValue(ini);
    eixo->setGridLineVisible(true);
    return eixo;
}

QChart* novoGrafico(const QString& titulo)
{
    auto* c = new QChart;
    c->setTitle(titulo);
    QFont f = c->titleFont();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.05);
    c->setTitleFont(f);
    c->setTheme(QChart::ChartThemeLight);
    c->setBackgroundRoundness(0);
    c->setMargins(QMargins(4, 2, 4, 2));
    c->legend()->setAlignment(Qt::AlignBottom);
    c->setAnimationOptions(QChart::NoAnimation);
    return c;
}

void trocar(QChartView* v, QChart* c)
{
    QChart* antigo = v->chart();
    v->setChart(c);
    delete antigo;
}

QString curto(const QString& nome, int max = 26)
{
    return nome.size() <= max ? nome : nome.left(max - 1) + QChar(0x2026);
}

QFont fontePequena(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(std::max(6.5, f.pointSizeF() * 0.8));
    return f;
}

// One set of horizontal bars, a name beside each; returns the value axis.
QCategoryAxis* barrasDeitadas(QChart* c, QBarSet* set, const QStringList& nomes, double min, double max, double largura)
{
    auto* serie = new QHorizontalBarSeries;
    serie->append(set);
    serie->setBarWidth(largura);
    c->addSeries(serie);
    auto* y = new QBarCategoryAxis;
    y->append(nomes);
    // A label taller than its bar's band is hidden: ten names need a small, fixed size.
    QFont f = y->labelsFont();
    f.setPixelSize(10);
    y->setLabelsFont(f);
    y->setGridLineVisible(false);
    QCategoryAxis* x = eixoValores(min, max);
    x->setLabelsFont(fontePequena(x->labelsFont()));
    c->addAxis(y, Qt::AlignLeft);
    c->addAxis(x, Qt::AlignBottom);
    serie->attachAxis(y);
    serie->attachAxis(x);
    c->legend()->hide();
    return x;
}

// A chart view that takes the focus; on a bar chart Up/Down pick a bar and Enter opens it.
class Grafico : public QChartView {
public:
    explicit Grafico(const QString& nome, QWidget* parent) : QChartView(parent)
    {
        setObjectName(nome);
        setRenderHint(QPainter::Antialiasing);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(200, 150);
    }
    std::function<void(int)> abrir;
    QBarSet* barras = nullptr;
    int escolhida = -1;

    void escolher(int i)
    {
        if (!barras || barras->count() == 0)
            return;
        escolhida = std::clamp(i, 0, int(barras->count()) - 1);
        barras->deselectAllBars();
        barras->selectBar(escolhida);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (barras && abrir && barras->count() > 0) {
            // Horizontal bars are drawn bottom-up: the first (highest) is on top.
            if (e->key() == Qt::Key_Down) {
                escolher(escolhida - 1 < 0 ? 0 : escolhida - 1);
                return;
            }
            if (e->key() == Qt::Key_Up) {
                escolher(escolhida + 1);
                return;
            }
            if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && escolhida >= 0) {
                abrir(escolhida);
                return;
            }
        }
        QChartView::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QChartView::focusInEvent(e);
        if (barras && escolhida < 0)
            escolher(int(barras->count()) - 1);
    }
};

} // namespace

struct TF_painel::Resultado {
    Painel painel;
    QString erro;
};

TF_painel::TF_painel(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_painel"));
    setWindowTitle(QStringLiteral("Painel"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);
    auto* header = new ScreenHeader(QStringLiteral("Painel"), this);
    root->addWidget(header);
    connect(header->closeButton(), &QPushButton::clicked, this, &QWidget::close);

    auto* barra = new QHBoxLayout;
    auto* lblPeriodo = new QLabel(QStringLiteral("&Período:"), this);
    cbPeriodo_ = new QComboBox(this);
    cbPeriodo_->setObjectName(QStringLiteral("cbPeriodo"));
    cbPeriodo_->addItem(QStringLiteral("Hoje"), int(PeriodoTipo::Hoje));
    cbPeriodo_->addItem(QStringLiteral("Esta semana"), int(PeriodoTipo::Semana));
    cbPeriodo_->addItem(QStringLiteral("Este mês"), int(PeriodoTipo::Mes));
    cbPeriodo_->addItem(QStringLiteral("Últimos 30 dias"), int(PeriodoTipo::Ultimos30));
    cbPeriodo_->addItem(QStringLiteral("Intervalo"), int(PeriodoTipo::Intervalo));
    lblPeriodo->setBuddy(cbPeriodo_);
    auto data = [this](const char* nome) {
        auto* d = new QDateEdit(ctx_.clock.today(), this);
        d->setObjectName(QString::fromLatin1(nome));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        d->setEnabled(false);
        return d;
    };
    dataDe_ = data("dataDe");
    dataAte_ = data("dataAte");
    btnAtualizar_ = new QPushButton(QStringLiteral("Atualizar (F5)"), this);
    btnAtualizar_->setObjectName(QStringLiteral("btnAtualizar"));
    // An action, not a button key: the main window gives up its own F5 while this screen shows.
    auto* f5 = new QAction(QStringLiteral("Atualizar"), this);
    f5->setObjectName(QStringLiteral("actAtualizar"));
    f5->setShortcut(QKeySequence(Qt::Key_F5));
    f5->setShortcutContext(Qt::WindowShortcut);
    addAction(f5);
    connect(f5, &QAction::triggered, this, &TF_painel::atualizar);
    btnExportar_ = new QPushButton(QStringLiteral("Exportar PDF"), this);
    btnExportar_->setObjectName(QStringLiteral("btnExportar"));
    giveKey(btnExportar_, QKeySequence(Qt::CTRL | Qt::Key_P));
    lblAtualizado_ = new QLabel(this);
    lblAtualizado_->setObjectName(QStringLiteral("lblAtualizado"));
    barra->addWidget(lblPeriodo);
    barra->addWidget(cbPeriodo_);
    barra->addWidget(new QLabel(QStringLiteral("de"), this));
    barra->addWidget(dataDe_);
    barra->addWidget(new QLabel(QStringLiteral("até"), this));
    barra->addWidget(dataAte_);
    barra->addWidget(btnAtualizar_);
    barra->addStretch(1);
    barra->addWidget(lblAtualizado_);
    barra->addWidget(btnExportar_);
    root->addLayout(barra);

    // What the PDF page holds: a title line, the figures and the charts.
    conteudo_ = new QWidget(this);
    conteudo_->setObjectName(QStringLiteral("conteudo"));
    conteudo_->setAutoFillBackground(true);
    QPalette pal = conteudo_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    conteudo_->setPalette(pal);
    auto* cl = new QVBoxLayout(conteudo_);
    cl->setContentsMargins(2, 2, 2, 2);
    cl->setSpacing(4);
    lblTituloPdf_ = new QLabel(conteudo_);
    lblTituloPdf_->setObjectName(QStringLiteral("lblTituloPdf"));
    lblTituloPdf_->hide();
    cl->addWidget(lblTituloPdf_);

    auto* figs = new QGridLayout;
    figs->setSpacing(4);
    // (name, caption, key, screen that lists them, slot run on it)
    const struct {
        const char* nome;
        const char* legenda;
        int tecla;
        const char* tela;
        const char* slot;
    } figuras[] = {
        {"figVendas", "Vendas", Qt::Key_1, "F_vendasMovimentos", nullptr},
        {"figTicket", "Ticket médio", Qt::Key_2, "F_vendasMovimentos", nullptr},
        {"figDescontos", "Descontos", Qt::Key_3, "F_vendasMovimentos", nullptr},
        {"figCanceladas", "Vendas canceladas", Qt::Key_4, "F_vendasMovimentos", nullptr},
        {"figCrediario", "Crediário a receber", Qt::Key_5, "F_vendas_receber", nullptr},
        {"figPagarSemana", "A pagar em 7 dias", Qt::Key_6, "F_contas_pagar", nullptr},
        {"figPagarVencido", "Contas vencidas", Qt::Key_7, "F_contas_pagar", nullptr},
        {"figEstoque", "Estoque mínimo", Qt::Key_8, "F_produtos", "estoqueNoMinimo"},
    };
    int col = 0;
    for (const auto& f : figuras) {
        auto* b = new QPushButton(conteudo_);
        b->setObjectName(QString::fromLatin1(f.nome));
        b->setProperty("legenda", QString::fromUtf8(f.legenda));
        b->setMinimumHeight(44);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: center; background: #f4f6f8; "
                                        "border: 1px solid #9aa5b1; padding: 2px; color: #17343f; }"
                                        "QPushButton:focus { border: 2px solid #1f4e79; }"));
        giveKey(b, QKeySequence(Qt::ALT | f.tecla));
        const QString tela = QString::fromLatin1(f.tela);
        const char* slot = f.slot;
        connect(b, &QPushButton::clicked, this, [this, tela, slot] { abrirTela(tela, slot); });
        figs->addWidget(b, 0, col++);
        figuras_.append(b);
    }
    cl->addLayout(figs);

    auto* grade = new QGridLayout;
    grade->setSpacing(4);
    horas_ = new Grafico(QStringLiteral("graficoHoras"), conteudo_);
    dias_ = new Grafico(QStringLiteral("graficoDias"), conteudo_);
    mix_ = new Grafico(QStringLiteral("graficoPagamentos"), conteudo_);
    topReceita_ = new Grafico(QStringLiteral("graficoTopReceita"), conteudo_);
    topMargem_ = new Grafico(QStringLiteral("graficoTopMargem"), conteudo_);
    operadores_ = new Grafico(QStringLiteral("graficoOperadores"), conteudo_);
    // The line charts' keys are labels under them: a chart's own legend comes out
    // misplaced on a PDF page.
    auto comLegenda = [&](QChartView* v, const QList<QPair<QColor, QString>>& itens) {
        auto* caixa = new QWidget(conteudo_);
        caixa->setAutoFillBackground(true);
        caixa->setPalette(pal);
        auto* l = new QVBoxLayout(caixa);
        l->setContentsMargins(0, 0, 0, 2);
        l->setSpacing(0);
        QString html;
        for (const auto& [cor, texto] : itens)
            html += QStringLiteral("<span style='color:%1'>&#9632;</span> %2&nbsp;&nbsp;&nbsp;").arg(cor.name(), texto);
        auto* legenda = new QLabel(html, caixa);
        legenda->setFont(fontePequena(legenda->font()));
        legenda->setAlignment(Qt::AlignCenter);
        l->addWidget(v, 1);
        l->addWidget(legenda);
        return caixa;
    };
    grade->addWidget(comLegenda(horas_, {{kAzul, QStringLiteral("Hoje")},
                                         {kLaranja, QStringLiteral("Média do dia da semana (4 semanas)")}}),
                     0, 0);
    grade->addWidget(
        comLegenda(dias_, {{kAzul, QStringLiteral("Faturamento")}, {kLaranja, QStringLiteral("Margem bruta")}}), 0, 1);
    auto* mixCaixa = new QWidget(conteudo_);
    mixCaixa->setObjectName(QStringLiteral("pagamentos"));
    mixCaixa->setAutoFillBackground(true);
    mixCaixa->setPalette(pal);
    auto* ml = new QHBoxLayout(mixCaixa);
    ml->setContentsMargins(0, 0, 4, 0);
    ml->setSpacing(0);
    lblMix_ = new QLabel(mixCaixa);
    lblMix_->setObjectName(QStringLiteral("lblPagamentos"));
    lblMix_->setFont(fontePequena(lblMix_->font()));
    ml->addWidget(mix_, 3);
    ml->addWidget(lblMix_, 0);
    grade->addWidget(mixCaixa, 0, 2);
    grade->addWidget(topReceita_, 1, 0);
    grade->addWidget(topMargem_, 1, 1);
    grade->addWidget(operadores_, 1, 2);
    for (int i = 0; i < 3; ++i)
        grade->setColumnStretch(i, 1);
    // The ten-bar charts get the taller row.
    grade->setRowStretch(0, 4);
    grade->setRowStretch(1, 5);
    cl->addLayout(grade, 1);
    root->addWidget(conteudo_, 1);

    setTabOrder(cbPeriodo_, dataDe_);
    setTabOrder(dataDe_, dataAte_);
    setTabOrder(dataAte_, btnAtualizar_);
    setTabOrder(btnAtualizar_, btnExportar_);

    connect(cbPeriodo_, &QComboBox::currentIndexChanged, this, &TF_painel::periodoMudou);
    connect(dataDe_, &QDateEdit::editingFinished, this, &TF_painel::atualizar);
    connect(dataAte_, &QDateEdit::editingFinished, this, &TF_painel::atualizar);
    connect(btnAtualizar_, &QPushButton::clicked, this, &TF_painel::atualizar);
    connect(btnExportar_, &QPushButton::clicked, this, &TF_painel::exportar);

    cbPeriodo_->setCurrentIndex(0);
    mostrar(painel_);
    QMetaObject::invokeMethod(this, &TF_painel::atualizar, Qt::QueuedConnection);
}

TF_painel::~TF_painel()
{
    // The worker holds its own connection; it must end before the screen goes.
    if (worker_)
        worker_->wait();
}

Periodo TF_painel::periodo() const
{
    const auto tipo = PeriodoTipo(cbPeriodo_->currentData().toInt());
    return periodoDe(tipo, ctx_.clock.today(), dataDe_->date(), dataAte_->date());
}

void TF_painel::periodoMudou()
{
    const bool intervalo = PeriodoTipo(cbPeriodo_->currentData().toInt()) == PeriodoTipo::Intervalo;
    dataDe_->setEnabled(intervalo);
    dataAte_->setEnabled(intervalo);
    if (!intervalo) {
        const Periodo p = periodo();
        dataDe_->setDate(p.de);
        dataAte_->setDate(p.ate);
    }
    atualizar();
}

void TF_painel::atualizar()
{
    const Periodo p = periodo();
    if (!p.de.isValid() || !p.ate.isValid() || p.de > p.ate) {
        ctx_.dialogs.message(QStringLiteral("A data inicial deve ser anterior ou igual à data final."),
                             MessageKind::Warning);
        return;
    }
    if (worker_) {
        // One reading at a time; the latest choice is read when this one ends.
        pendente_ = true;
        return;
    }
    pendente_ = false;
    const int empresa = ctx_.session.COD_EMPRESA;
    const QDate hoje = ctx_.clock.today();
    const QString tag = QStringLiteral("_painel%1").arg(++proximaConexao);
    // Both live as long as the program; the screen waits for the worker before it goes.
    Dialogs* dialogs = &ctx_.dm.dialogs();
    const Clock* clock = &ctx_.dm.clock();
    const QString dir = ctx_.dm.settingsDir();
    auto res = std::make_shared<Resultado>();
    const int leitura = ++leitura_;
    QThread* t = QThread::create([=] {
        try {
            // A connection of this thread alone, gone with it.
            Dm dm(*dialogs, *clock, dir, tag);
            res->painel = lerPainel(dm, empresa, p, hoje);
        } catch (const Error& e) {
            res->erro = e.text();
        }
    });
    worker_ = t;
    lblAtualizado_->setText(QStringLiteral("atualizando…"));
    btnAtualizar_->setEnabled(false);
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    connect(t, &QThread::finished, this, [this, res, leitura] {
        worker_ = nullptr;
        btnAtualizar_->setEnabled(true);
        if (leitura == leitura_) {
            if (!res->erro.isEmpty()) {
                lblAtualizado_->setText(QString());
                ctx_.dialogs.message(QStringLiteral("Não foi possível ler o painel: ") + res->erro, MessageKind::Error);
            } else {
                painel_ = res->painel;
                mostrar(painel_);
                lblAtualizado_->setText(QStringLiteral("atualizado às ")
                                        + ctx_.clock.time().toString(QStringLiteral("HH:mm")));
            }
        }
        emit lido();
        if (pendente_)
            atualizar();
    });
    t->start();
}

void TF_painel::mostrar(const Painel& p)
{
    const Indicadores& f = p.figuras;
    const QString valores[] = {
        money::formatNumber(f.vendas, 0),
        dinheiro(f.ticketMedio),
        dinheiro(f.descontos),
        money::formatNumber(f.canceladas, 0),
        dinheiro(f.crediarioDevido),
        dinheiro(f.pagarSemana),
        dinheiro(f.pagarVencido),
        money::formatNumber(f.estoqueBaixo, 0),
    };
    for (int i = 0; i < figuras_.size(); ++i)
        figuras_[i]->setText(figuras_[i]->property("legenda").toString() + QLatin1Char('\n') + valores[i]);

    const QString periodoTexto = p.periodo.de == p.periodo.ate
                                     ? p.periodo.de.toString(QStringLiteral("dd/MM/yyyy"))
                                     : p.periodo.de.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" a ")
                                           + p.periodo.ate.toString(QStringLiteral("dd/MM/yyyy"));

    // 1. Sales per hour, today against the usual weekday.
    {
        QChart* c =
            novoGrafico(QStringLiteral("Vendas por hora - %1").arg(p.horas.dia.toString(QStringLiteral("dd/MM"))));
        auto* hoje = new QLineSeries;
        hoje->setName(QStringLiteral("Hoje"));
        auto* media = new QLineSeries;
        media->setName(QStringLiteral("Média do dia da semana (4 semanas)"));
        double max = 0;
        for (int h = 0; h < 24; ++h) {
            hoje->append(h, p.horas.hoje[size_t(h)]);
            media->append(h, p.horas.media[size_t(h)]);
            max = std::max({max, p.horas.hoje[size_t(h)], p.horas.media[size_t(h)]});
        }
        hoje->setPen(QPen(kAzul, 2.5));
        media->setPen(QPen(kLaranja, 2, Qt::DashLine));
        c->addSeries(hoje);
        c->addSeries(media);
        auto* x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (int h = 0; h <= 23; h += 3)
            x->append(QStringLiteral("%1h").arg(h, 2, 10, QLatin1Char('0')), h);
        x->setRange(0, 23);
        x->setLabelsFont(fontePequena(x->labelsFont()));
        QCategoryAxis* y = eixoValores(0, max);
        y->setTitleText(QStringLiteral("R$"));
        y->setLabelsFont(fontePequena(y->labelsFont()));
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        for (auto* s : {hoje, media}) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
        c->legend()->hide();
        trocar(horas_, c);
    }

    // 2. Revenue (bars) and gross margin (line) per day.
    {
        QChart* c = novoGrafico(QStringLiteral("Faturamento e margem por dia"));
        auto* receita = new QBarSet(QStringLiteral("Faturamento"));
        receita->setColor(kAzul);
        receita->setBorderColor(kAzul);
        auto* margem = new QLineSeries;
        margem->setName(QStringLiteral("Margem bruta"));
        margem->setPen(QPen(kLaranja, 2.5));
        margem->setPointsVisible(true); // a period of one day is a single point
        double min = 0, max = 0;
        const int n = int(p.dias.size());
        // The bars stand on a value axis, so a date is written only every few days
        // and takes the room of those days (a category axis would squeeze it into one bar).
        auto* x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        const int cada = n > 8 ? (n + 7) / 8 : 1;
        for (int i = 0; i < n; ++i) {
            const DiaReceita& d = p.dias[i];
            *receita << d.receita;
            margem->append(i, d.margem);
            if (i % cada == 0)
                x->append(d.dia.toString(QStringLiteral("dd")), i); // the month is in the axis title
            max = std::max({max, d.receita, d.margem});
            min = std::min(min, d.margem);
        }
        x->setRange(-0.5, n - 0.5);
        x->setStartValue(-0.5);
        x->setGridLineVisible(false);
        x->setTitleText(periodoTexto);
        x->setTitleFont(fontePequena(x->titleFont()));
        auto* barras = new QBarSeries;
        barras->append(receita);
        barras->setBarWidth(0.7);
        c->addSeries(barras);
        c->addSeries(margem);
        x->setLabelsFont(fontePequena(x->labelsFont()));
        QCategoryAxis* y = eixoValores(min, max);
        y->setTitleText(QStringLiteral("R$"));
        y->setLabelsFont(fontePequena(y->labelsFont()));
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        barras->attachAxis(x);
        barras->attachAxis(y);
        margem->attachAxis(x);
        margem->attachAxis(y);
        c->legend()->hide();
        trocar(dias_, c);
    }

    // 3. Payment mix.
    {
        QChart* c = novoGrafico(QStringLiteral("Formas de pagamento"));
        auto* pizza = new QPieSeries;
        pizza->setHoleSize(0.45);
        pizza->setPieSize(0.85);
        const MixPagamento& m = p.mix;
        const double total = m.dinheiro + m.debito + m.credito + m.pix + m.crediario;
        const struct {
            const char* nome;
            double valor;
            QColor cor;
        } fatias[] = {
            {"Dinheiro", m.dinheiro, kVerde},   {"Débito", m.debito, kAzul},
            {"Crédito", m.credito, kLaranja},   {"PIX", m.pix, kRoxo},
            {"Crediário", m.crediario, kCinza},
        };
        // The values go in a table beside the donut: a chart legend cuts long texts short.
        QString legenda = QStringLiteral("<table cellspacing='3'>");
        for (const auto& f : fatias) {
            const double pct = total > 0 ? f.valor * 100 / total : 0;
            QPieSlice* s = pizza->append(QString::fromUtf8(f.nome), std::max(f.valor, 0.0));
            legenda +=
                QStringLiteral("<tr><td style='color:%1'>&#9632;</td><td>%2</td><td align='right'>%3</td>"
                               "<td align='right'>%4%</td></tr>")
                    .arg(f.cor.name(), QString::fromUtf8(f.nome), dinheiro(f.valor), money::formatNumber(pct, 1));
            s->setColor(f.cor);
            s->setBorderColor(Qt::white);
            s->setLabelVisible(false);
        }
        c->addSeries(pizza);
        c->legend()->hide();
        lblMix_->setText(legenda
                         + QStringLiteral("<tr><td></td><td><b>Total</b></td><td align='right'><b>%1</b></td>"
                                          "<td></td></tr></table>")
                               .arg(dinheiro(total)));
        trocar(mix_, c);
    }

    // 4. Top products: each bar opens the product.
    auto top = [this](QChartView* v, const QString& titulo, const QList<ProdutoValor>& lista, const QColor& cor) {
        QChart* c = novoGrafico(titulo);
        auto* set = new QBarSet(titulo);
        set->setColor(cor);
        set->setBorderColor(cor);
        set->setSelectedColor(kLaranja);
        QStringList nomes;
        double min = 0, max = 0;
        // Drawn bottom-up: the last appended is on top, so the highest goes last.
        QList<int> ids;
        for (qsizetype i = lista.size() - 1; i >= 0; --i) {
            const ProdutoValor& pv = lista[i];
            *set << pv.valor;
            // The axis hides a label longer than its column: name and rank only, the value on the scale.
            nomes << QStringLiteral("%1. %2").arg(i + 1).arg(curto(pv.nome, 20));
            ids << pv.id;
            max = std::max(max, pv.valor);
            min = std::min(min, pv.valor);
        }
        barrasDeitadas(c, set, nomes, min, max, 0.75);
        trocar(v, c);
        auto* g = static_cast<Grafico*>(v);
        g->barras = set;
        g->escolhida = -1;
        g->abrir = [this, ids](int i) {
            if (i >= 0 && i < ids.size())
                abrirProduto(ids[i]);
        };
        connect(set, &QBarSet::clicked, this, [g](int i) { g->abrir(i); });
    };
    top(topReceita_, QStringLiteral("10 produtos de maior faturamento"), p.top.porReceita, kAzul);
    top(topMargem_, QStringLiteral("10 produtos de maior margem"), p.top.porMargem, kVerde);

    // 6. Per operator: number of sales, average ticket beside the name.
    {
        QChart* c = novoGrafico(QStringLiteral("Vendas e ticket médio por operador"));
        auto* set = new QBarSet(QStringLiteral("Vendas"));
        set->setColor(kRoxo);
        set->setBorderColor(kRoxo);
        QStringList nomes;
        double max = 0;
        for (qsizetype i = p.operadores.size() - 1; i >= 0; --i) {
            const OperadorVendas& o = p.operadores[i];
            *set << o.vendas;
            // The number of sales is the bar; the ticket goes beside the name, kept to one line.
            nomes << QStringLiteral("%1  ticket %2").arg(curto(o.nome, 10), dinheiro(o.ticketMedio));
            max = std::max(max, double(o.vendas));
        }
        barrasDeitadas(c, set, nomes, 0, max, 0.6)->setTitleText(QStringLiteral("número de vendas"));
        trocar(operadores_, c);
    }

    lblTituloPdf_->setText(QStringLiteral("Painel - %1    Período: %2").arg(ctx_.session.EMPRESA, periodoTexto));
}

void TF_painel::abrirTela(const QString& nome, const char* slot)
{
    QWidget* w = ctx_.screens.open(nome);
    if (w && slot)
        QMetaObject::invokeMethod(w, slot);
}

void TF_painel::abrirProduto(int id)
{
    if (QWidget* w = ctx_.screens.open(QStringLiteral("F_produtos")))
        QMetaObject::invokeMethod(w, "mostrarProduto", Q_ARG(int, id));
}

void TF_painel::exportar()
{
    const QString path = ctx_.dialogs.saveFile(
        QStringLiteral("Exportar PDF"),
        QStringLiteral("Painel_%1.pdf").arg(ctx_.clock.today().toString(QStringLiteral("yyyy-MM-dd"))),
        QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    if (exportarPdf(path))
        ctx_.shell.open(path);
}

bool TF_painel::exportarPdf(const QString& path)
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(8, 8, 8, 8), QPageLayout::Millimeter);
    pdf.setTitle(QStringLiteral("Painel"));
    // The panels are drawn as they stand on the screen (laid out, legends
    // placed) under a title line. The page's resolution makes them fit: a
    // scaled painter would move the charts' legends.
    const QSize tamanho = conteudo_->size();
    const int linha = 28;
    const QRectF pol = pdf.pageLayout().paintRect(QPageLayout::Inch);
    pdf.setResolution(
        int(std::ceil(std::max(tamanho.width() / pol.width(), (tamanho.height() + linha) / pol.height()))));
    QPainter painter;
    bool ok = painter.begin(&pdf);
    if (ok) {
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(14);
        painter.setFont(f);
        painter.drawText(QRect(4, 0, tamanho.width(), linha), Qt::AlignLeft | Qt::AlignVCenter, lblTituloPdf_->text());
        conteudo_->render(&painter, QPoint(0, linha));
        ok = painter.end();
    }
    if (!ok)
        ctx_.dialogs.message(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(path), MessageKind::Error);
    return ok;
}

} // namespace mercalo

#include "pdv/ui/f_pix_cobranca.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "data/session.h"
#include "pix/br_code.h"
#include "pix/pix_qr.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/money.h"
#include "platform/ui/ui_context.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace mercalo {
namespace {

/// Runs `work` on the pool and hands its result to `done` on `owner`'s thread; dropped when
/// `owner` is gone by then.
template <class T, class Work, class Done> void emSegundoPlano(QObject* owner, Work work, Done done)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work] {
        promise->addResult(work());
        promise->finish();
    });
}

struct Abertura {
    pix::EstadoPsp estado;
    pix::PspResult erro;
    QList<std::pair<QString, pix::EstadoPsp>> antigas;
};

struct Resposta {
    pix::EstadoPsp estado;
    pix::PspResult erro;
};

} // namespace

TF_pix_cobranca::TF_pix_cobranca(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_pix_cobranca"));
    setWindowTitle(QStringLiteral("PIX"));
    auto* v = new QVBoxLayout(this);
    lbl_valor = new QLabel(this);
    lbl_valor->setObjectName(QStringLiteral("lbl_valor"));
    lbl_valor->setAlignment(Qt::AlignCenter);
    QFont big = lbl_valor->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    lbl_valor->setFont(big);
    lbl_qrcode = new QLabel(this);
    lbl_qrcode->setObjectName(QStringLiteral("lbl_qrcode"));
    lbl_qrcode->setAlignment(Qt::AlignCenter);
    lbl_qrcode->setMinimumSize(340, 340);
    lbl_tempo = new QLabel(this);
    lbl_tempo->setObjectName(QStringLiteral("lbl_tempo"));
    lbl_tempo->setAlignment(Qt::AlignCenter);
    lbl_situacao = new QLabel(this);
    lbl_situacao->setObjectName(QStringLiteral("lbl_situacao"));
    lbl_situacao->setAlignment(Qt::AlignCenter);
    lbl_situacao->setWordWrap(true);
    // "Pix Copia e Cola": one long word, so a box the cashier can select and copy from.
    edt_copia_cola = new QLineEdit(this);
    edt_copia_cola->setObjectName(QStringLiteral("edt_copia_cola"));
    edt_copia_cola->setReadOnly(true);
    btn_confirmar = new QPushButton(QStringLiteral("Confirmar recebimento"), this);
    btn_confirmar->setObjectName(QStringLiteral("btn_confirmar"));
    btn_confirmar->hide();
    btn_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btn_cancelar->setObjectName(QStringLiteral("btn_cancelar"));
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btn_confirmar);
    botoes->addWidget(btn_cancelar);
    v->addWidget(lbl_valor);
    v->addWidget(lbl_qrcode, 1);
    v->addWidget(lbl_tempo);
    v->addWidget(lbl_situacao);
    v->addWidget(edt_copia_cola);
    v->addLayout(botoes);

    consulta_.setSingleShot(true);
    connect(&consulta_, &QTimer::timeout, this, &TF_pix_cobranca::consultar);
    contagem_.setInterval(250);
    connect(&contagem_, &QTimer::timeout, this, &TF_pix_cobranca::tique);
    connect(btn_cancelar, &QPushButton::clicked, this, &TF_pix_cobranca::cancelar);
    connect(btn_confirmar, &QPushButton::clicked, this, [this] {
        if (terminada_)
            return;
        terminada_ = true;
        emit confirmadoManual();
        accept();
    });
}

void TF_pix_cobranca::iniciar(const QString& codigoVenda, double valor)
{
    config_ = pix::loadPixConfig(ctx_.dm.settingsDir(), ctx_.session.COD_EMPRESA);
    lbl_valor->setText(money::formatMoney(valor));
    if (!config_.hasPsp()) {
        // No provider: the shop's own key; the cashier watches the payment arrive.
        try {
            mostrarCodigo(pix::buildStatic({config_.chave,
                                            valor,
                                            config_.nome,
                                            config_.cidade,
                                            pix::novoTxid(ctx_.session.COD_EMPRESA, codigoVenda).left(25),
                                            {}}));
        } catch (const pix::BrCodeError& e) {
            terminar(QStringLiteral("Não foi possível gerar o QR Code PIX: %1\nConfira as configurações do PIX.")
                         .arg(e.text()));
            return;
        }
        lbl_situacao->setText(QStringLiteral("Confira o PIX no aplicativo do banco e confirme o recebimento."));
        btn_confirmar->show();
        return;
    }
    try {
        psp_ = std::make_shared<pix::PspClient>(pix::pspSettings(config_));
        cob_ = pix::prepararCobranca(ctx_.dm, ctx_.session.COD_EMPRESA, codigoVenda, valor, config_.expiracaoSegundos);
    } catch (const DbError& e) {
        terminar(QStringLiteral("Erro ao registrar a cobrança PIX: ") + e.text());
        return;
    } catch (const Error& e) {
        terminar(e.text());
        return;
    }
    QList<pix::Cobranca> antigas;
    try {
        antigas = pix::cobrancasAntigas(ctx_.dm, cob_.empresa, cob_.codigoVenda, cob_.txid);
    } catch (const DbError&) {
        // Left for the next pass of the received Pix.
    }
    segundos_ = std::max(0, int(ctx_.dm.clock().now().secsTo(cob_.expiraEm)));
    lbl_situacao->setText(QStringLiteral("Gerando a cobrança PIX..."));
    ocupado_ = true;
    const auto psp = psp_;
    const pix::Cobranca cob = cob_;
    const QString chave = config_.chave;
    const int expiracao = std::max(1, segundos_);
    emSegundoPlano<Abertura>(
        this,
        [psp, cob, chave, expiracao, antigas] {
            Abertura a;
            // The sale's amount changed since an earlier charge: that one goes first.
            for (const pix::Cobranca& c : antigas)
                a.antigas.append(std::make_pair(c.txid, pix::cancelarNoPsp(*psp, c.txid, nullptr)));
            a.estado = pix::abrirNoPsp(*psp, cob, chave, expiracao, &a.erro);
            return a;
        },
        [this](const Abertura& a) {
            ocupado_ = false;
            for (const auto& [txid, estado] : a.antigas) {
                try {
                    pix::registrarEstado(ctx_.dm, txid, estado);
                } catch (const Error&) {
                    // Seen again by the next pass of the received Pix.
                }
            }
            if (!a.erro.ok()) {
                terminar(a.erro.message);
                return;
            }
            QString payload = a.estado.pixCopiaECola;
            if (payload.isEmpty() && !a.estado.location.isEmpty()) {
                try {
                    payload = pix::buildDynamic(a.estado.location, config_.nome, config_.cidade);
                } catch (const pix::BrCodeError&) {
                }
            }
            if (!payload.isEmpty())
                mostrarCodigo(payload);
            relogio_.start();
            contagem_.start();
            tique();
            aoResponder(a.estado, {});
        });
}

void TF_pix_cobranca::mostrarCodigo(const QString& payload)
{
    payload_ = payload;
    const QImage img = pix::qrImage(payload, 320);
    lbl_qrcode->setPixmap(QPixmap::fromImage(img));
    // The whole code with its quiet zone, or the phone cannot read it.
    lbl_qrcode->setMinimumSize(img.size() + QSize(16, 16));
    edt_copia_cola->setText(payload);
    edt_copia_cola->setCursorPosition(0);
    adjustSize();
}

void TF_pix_cobranca::tique()
{
    if (terminada_ || cancelando_)
        return;
    const int resta = std::max(0, segundos_ - int(relogio_.elapsed() / 1000));
    lbl_tempo->setText(QStringLiteral("Expira em %1:%2")
                           .arg(resta / 60, 2, 10, QLatin1Char('0'))
                           .arg(resta % 60, 2, 10, QLatin1Char('0')));
    if (resta == 0)
        cancelar();
}

void TF_pix_cobranca::consultar()
{
    if (terminada_ || cancelando_ || ocupado_)
        return;
    ocupado_ = true;
    const auto psp = psp_;
    const QString txid = cob_.txid;
    emSegundoPlano<Resposta>(
        this,
        [psp, txid] {
            Resposta r;
            const pix::PspResult g = psp->consultarCobranca(txid);
            r.estado = pix::estadoPsp(g);
            if (!g.ok())
                r.erro = g;
            return r;
        },
        [this](const Resposta& r) {
            ocupado_ = false;
            if (cancelando_ || terminada_)
                return;
            aoResponder(r.estado, r.erro);
        });
}

void TF_pix_cobranca::aoResponder(const pix::EstadoPsp& e, const pix::PspResult& erro)
{
    if (!erro.ok()) {
        // A failed look is tried again; the charge itself is still valid at the provider.
        lbl_situacao->setText(erro.message + QStringLiteral("\nTentando de novo..."));
        consulta_.start(intervalo_);
        return;
    }
    QString local;
    try {
        local = pix::registrarEstado(ctx_.dm, cob_.txid, e);
    } catch (const Error& ex) {
        lbl_situacao->setText(ex.text());
        consulta_.start(intervalo_);
        return;
    }
    if (local == pix::estado::Paga) {
        terminarPago();
        return;
    }
    if (local == pix::estado::Expirada) {
        terminar(QStringLiteral("A cobrança PIX expirou. A venda continua aberta: receba de outra forma ou "
                                "feche de novo para gerar outro PIX."));
        return;
    }
    lbl_situacao->setText(QStringLiteral("Aguardando o pagamento..."));
    consulta_.start(intervalo_);
}

void TF_pix_cobranca::cancelar()
{
    if (terminada_ || cancelando_)
        return;
    if (!config_.hasPsp() || cob_.txid.isEmpty()) {
        terminar({});
        return;
    }
    cancelando_ = true;
    consulta_.stop();
    contagem_.stop();
    btn_cancelar->setEnabled(false);
    lbl_situacao->setText(QStringLiteral("Cancelando a cobrança PIX..."));
    const auto psp = psp_;
    const QString txid = cob_.txid;
    const auto fazer = [this, psp, txid] {
        emSegundoPlano<Resposta>(
            this,
            [psp, txid] {
                Resposta r;
                r.estado = pix::cancelarNoPsp(*psp, txid, &r.erro);
                return r;
            },
            [this](const Resposta& r) {
                QString local;
                try {
                    local = pix::registrarEstado(ctx_.dm, cob_.txid, r.estado);
                } catch (const Error&) {
                }
                if (local == pix::estado::Paga) {
                    ctx_.dialogs.message(QStringLiteral("O PIX foi pago antes do cancelamento: a venda será fechada."));
                    terminarPago();
                    return;
                }
                if (!r.erro.ok()) {
                    terminar(QStringLiteral("A cobrança PIX não pôde ser cancelada no provedor: %1\nSe o cliente "
                                            "pagar, o PIX será encontrado na próxima venda.")
                                 .arg(r.erro.message));
                    return;
                }
                terminar({});
            });
    };
    // A look already under way finishes first, so its answer cannot undo the removal.
    if (!ocupado_) {
        fazer();
        return;
    }
    auto* espera = new QTimer(this);
    connect(espera, &QTimer::timeout, this, [this, espera, fazer] {
        if (ocupado_)
            return;
        espera->deleteLater();
        fazer();
    });
    espera->start(20);
}

void TF_pix_cobranca::reject()
{
    cancelar();
}

void TF_pix_cobranca::terminarPago()
{
    if (terminada_)
        return;
    terminada_ = true;
    consulta_.stop();
    contagem_.stop();
    btn_cancelar->setEnabled(false);
    // The closing (and its fiscal document) takes a few seconds with the window still up.
    lbl_situacao->setText(QStringLiteral("PIX recebido. Fechando a venda..."));
    lbl_situacao->repaint();
    emit pago(cob_.txid);
    QDialog::accept();
}

void TF_pix_cobranca::terminar(const QString& mensagem)
{
    if (terminada_)
        return;
    terminada_ = true;
    consulta_.stop();
    contagem_.stop();
    if (!mensagem.isEmpty())
        ctx_.dialogs.message(mensagem, MessageKind::Warning);
    emit encerrada();
    QDialog::reject();
}

void conciliarPix(UiContext& ctx, QObject* owner)
{
    pix::PixConfig cfg = pix::loadPixConfig(ctx.dm.settingsDir(), ctx.session.COD_EMPRESA);
    if (!cfg.hasPsp())
        return;
    QList<pix::Cobranca> pendentes;
    std::shared_ptr<pix::PspClient> psp;
    try {
        pendentes = pix::semPagamento(ctx.dm, ctx.session.COD_EMPRESA, ctx.dm.clock().now().addDays(-5));
        if (pendentes.isEmpty())
            return;
        psp = std::make_shared<pix::PspClient>(pix::pspSettings(cfg));
    } catch (const Error&) {
        return; // tried again at the next sale
    }
    const QDateTime inicio = pendentes.first().criadoEm.addSecs(-60);
    const QDateTime fim = ctx.dm.clock().now().addSecs(60);
    using Lista = std::pair<QList<pix::PixRecebido>, pix::PspResult>;
    emSegundoPlano<Lista>(
        owner,
        [psp, inicio, fim] {
            Lista l;
            l.first = psp->todosPix(inicio, fim, &l.second);
            return l;
        },
        [&ctx, pendentes](const Lista& l) {
            try {
                for (const QString& m : pix::aplicarRecebidos(ctx.dm, pendentes, l.first))
                    ctx.dialogs.message(m, MessageKind::Warning);
            } catch (const DbError& e) {
                showError(ctx.dialogs, e, QStringLiteral("Erro ao registrar PIX recebido: "));
            }
        });
}

} // namespace mercalo

// A PIX charge at the counter against the local provider on loopback: the row
// written, PUT /cob answered (token included in the first), the QR image ready
// to show. Beside it, the QR image alone, so the provider's share is visible.
#include "../tests/pix/pix_mock_service.h"

#include "data/dm.h"
#include "pix/br_code.h"
#include "pix/pix_charges.h"
#include "pix/pix_qr.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <benchmark/benchmark.h>
#include <memory>

using namespace mercalo;

namespace {

struct Shop {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    SystemClock clock;
    std::unique_ptr<Dm> dm;
    test::PixMockService psp;

    Shop()
    {
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_pixbench"));
        psp.setMode({{"pay", "never"}});
    }
};

void BM_PixChargeWithQr(benchmark::State& state)
{
    Shop shop;
    pix::PspClient client(shop.psp.settings());
    const QString chave = QStringLiteral("12345678000195");
    int n = 0;
    for (auto _ : state) {
        const QString venda = QStringLiteral("B%1").arg(++n);
        const pix::Cobranca c = pix::prepararCobranca(*shop.dm, 1, venda, 25.9, 300);
        pix::PspResult erro;
        const pix::EstadoPsp e = pix::abrirNoPsp(client, c, chave, 300, &erro);
        if (!erro.ok()) {
            state.SkipWithError(erro.message.toStdString().c_str());
            break;
        }
        pix::registrarEstado(*shop.dm, c.txid, e);
        const QImage img = pix::qrImage(e.pixCopiaECola, 320);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PixChargeWithQr)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixQrImageAlone(benchmark::State& state)
{
    const QString payload = pix::buildDynamic(QStringLiteral("127.0.0.1:8443/qr/v2/9d36b84fc70b478fb95c12729b90ca25"),
                                              QStringLiteral("Mercearia"), QStringLiteral("Recife"));
    for (auto _ : state) {
        const QImage img = pix::qrImage(payload, 320);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PixQrImageAlone)->Unit(benchmark::kMillisecond);

} // namespace

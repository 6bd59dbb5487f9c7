#pragma once
// One counter as the sale screen drives it: its own data module (its own
// database links), the item-entry, change, parking and closing routines, and a
// record of what it did, so load tests can check the database against it.
#include "data/dm.h"
#include "data/session.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/parking.h"
#include "pdv/receipt.h"
#include "pdv/sale_changes.h"
#include "pdv/sale_closing.h"
#include "pdv/sale_entry.h"
#include "platform/clock.h"
#include "support/pdv_doubles.h"
#include "support/scripted_dialogs.h"

#include <QMap>
#include <QStringList>
#include <memory>
#include <random>
#include <vector>

namespace mercalo::test {

/// The shop every counter sells in.
struct CounterShop {
    QString settingsDir;
    int empresa = 0;
    int consumidor = 0;
    int cliente = 0;      // a named customer, for parked sales
    QStringList barcodes; // the products the counters sell (overlapping)
};

struct SaleRecord {
    QString codigo;
    enum Kind { Closed, Parked, Cancelled } kind = Closed;
    pdv::Payments paid; // what the closing wrote (closed sales)
    double total = 0;
};

class Counter {
public:
    Counter(const CounterShop& shop, int operador, const QDateTime& start, unsigned seed)
        : shop_(shop), operador_(operador), rng_(seed)
    {
        clock_.set(start);
        dm_ = std::make_unique<Dm>(dialogs_, clock_, shop.settingsDir, QStringLiteral("_counter%1").arg(operador));
        session_.COD_USUARIO = operador;
        CarregaEmpresa(*dm_, session_, shop.empresa); // opens the links: the counters' migrations run at once
        entry_ = std::make_unique<pdv::SaleEntry>(*dm_);
    }
    ~Counter() { closeLinks(); }

    /// Drops the data module; must run on the thread that used it (its links belong to that thread).
    void closeLinks()
    {
        entry_.reset();
        dm_.reset();
    }

    Dm& dm() { return *dm_; }
    FixedClock& clock() { return clock_; }
    ScriptedDialogs& dialogs() { return dialogs_; }
    int operador() const { return operador_; }

    /// Starts a sale and enters 1-5 items (sometimes taking one unit off again).
    /// Throws DbError.
    QString enterSale()
    {
        // A sale takes 15 to 45 s at the counter.
        clock_.advanceSeconds(15 + rng_() % 31);
        step = "iniciarVenda";
        const QString codigo = entry_->iniciarVenda(QString(), clock_.now(), shop_.consumidor, operador_);
        started.push_back(codigo);
        const int n = 1 + int(rng_() % 5);
        for (int i = 0; i < n; ++i) {
            step = "adicionarItem";
            const auto found =
                entry_->buscaProduto(shop_.barcodes.at(int(rng_() % shop_.barcodes.size())), shop_.empresa);
            if (found.size() != 1)
                throw DbError(QStringLiteral("product not found"));
            entry_->adicionarItem(codigo, found.front(), double(1 + rng_() % 3), false, operador_);
        }
        if (rng_() % 5 == 0) {
            step = "RemoverQuantidadeItem";
            for (const pdv::SaleRow& row : entry_->listar(codigo).rows)
                if (row.qtd >= 2) {
                    const auto r =
                        pdv::RemoverQuantidadeItem(*dm_, codigo, row.itenId, QStringLiteral("1"), entry_->counter());
                    if (r.kind != pdv::RemovalOutcome::Removed)
                        throw DbError(QStringLiteral("removal refused: ") + r.message);
                    break;
                }
        }
        return codigo;
    }

    /// Closes the sale, paid by one form picked at random. Returns the outcome.
    pdv::ClosingOutcome close(const QString& codigo, SaleRecord* record)
    {
        step = "fecharVenda";
        const double total = entry_->listar(codigo).totalDesconto;
        pdv::ClosingInput in;
        in.codigoVenda = codigo;
        in.clienteId = shop_.consumidor;
        in.total = total;
        switch (rng_() % 4) {
        case 0:
            in.payments.debito = total;
            break;
        case 1:
            in.payments.pix = total;
            break;
        case 2:
            in.payments.credito = total;
            break;
        default:
            in.payments.dinheiro = total + double(rng_() % 20);
            break; // with change
        }
        in.forma = pdv::Forma_Pagamento(in.payments, pdv::PaymentForm{1, QStringLiteral("DINHEIRO")});
        in.recibo = pdv::ReceiptChoice::Nao;
        in.counter = entry_->counter();
        const pdv::ClosingOutcome out = pdv::fecharVenda(*dm_, session_, in, fiscal_, output_);
        if (record) {
            record->codigo = codigo;
            record->kind = SaleRecord::Closed;
            // What the session counts: the cash kept is the total, the rest was change.
            record->paid = in.payments;
            if (record->paid.dinheiro > 0)
                record->paid.dinheiro = total;
            record->total = total;
        }
        return out;
    }

    /// One whole sale ending the way the dice say: closed (8 in 10), parked or
    /// cancelled. Throws DbError; returns false with `failure` set when a
    /// routine refused.
    bool sellOne(QString* failure)
    {
        const QString codigo = enterSale();
        SaleRecord rec;
        rec.codigo = codigo;
        const unsigned dice = rng_() % 10;
        if (dice == 0) {
            step = "CancelarVendaAtual";
            const pdv::CancelOutcome c = pdv::CancelarVendaAtual(*dm_, codigo, entry_->counter());
            if (!c.cancelled)
                return fail(failure, codigo, QStringLiteral("cancel refused: ") + c.message);
            rec.kind = SaleRecord::Cancelled;
        } else if (dice == 1) {
            step = "Aguardar";
            pdv::AguardarInput in;
            in.codigoVenda = codigo;
            in.cliente = shop_.cliente;
            in.clienteNome = QStringLiteral("MARIA");
            in.formaNome = QStringLiteral("DINHEIRO");
            in.total = entry_->listar(codigo).totalDesconto;
            in.counter = entry_->counter();
            const pdv::AguardarOutcome a = pdv::Aguardar(*dm_, session_, in);
            if (a.kind != pdv::AguardarOutcome::Parked)
                return fail(failure, codigo, QStringLiteral("park refused: ") + a.message);
            rec.kind = SaleRecord::Parked;
        } else {
            const pdv::ClosingOutcome out = close(codigo, &rec);
            if (!out.closed || !dialogs_.texts().isEmpty())
                return fail(failure, codigo, QStringLiteral("closing failed: ") + dialogs_.texts().join('|'));
        }
        sales.push_back(rec);
        return true;
    }

    const char* step = "open";     // the routine running, for failure messages
    std::vector<QString> started;  // every code this counter was handed
    std::vector<SaleRecord> sales; // every sale it finished

private:
    bool fail(QString* failure, const QString& codigo, const QString& text)
    {
        if (failure)
            *failure = codigo + QStringLiteral(": ") + text;
        return false;
    }

    CounterShop shop_;
    int operador_;
    std::mt19937 rng_;
    ScriptedDialogs dialogs_;
    FixedClock clock_;
    Session session_;
    std::unique_ptr<Dm> dm_;
    std::unique_ptr<pdv::SaleEntry> entry_;
    NoFiscal fiscal_;
    NoOutput output_;
};

} // namespace mercalo::test

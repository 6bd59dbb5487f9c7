#pragma once
// Stand-ins for a counter's fiscal device and printer, for tests and benchmarks
// that close sales without either (link the sale logic to use them).
#include "pdv/fiscal_sequence.h"
#include "pdv/receipt.h"

namespace mercalo::test {

/// Every fiscal document is issued at once.
class NoFiscal final : public pdv::FiscalSequence {
public:
    bool run(const pdv::FiscalSaleRequest&) override { return true; }
};

/// Receipts go nowhere.
class NoOutput final : public pdv::ReportOutput {
public:
    void preview(const print::PreparedReport&) override {}
    void print(const print::PreparedReport&, bool) override {}
};

} // namespace mercalo::test

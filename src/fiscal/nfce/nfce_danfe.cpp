#include "fiscal/nfce/nfce_danfe.h"

namespace mercalo::nfce {

Danfe danfeFromDocument(const StoredDocument&) { throw NfceError(QStringLiteral("NFC-e indisponível.")); }
void bindDanfe(print::Report&, const Danfe&) {}
void prepareDanfe(Dm&, print::Report&, int) { throw NfceError(QStringLiteral("NFC-e indisponível.")); }

} // namespace mercalo::nfce

/*
 * Checks CF-e input XML against schemas compiled into the program and turns what libxml2 reports
 * into lines of text. validateCfeXml installs collect as the error handler for its own duration,
 * takes the parsed schema from a cache filled on first use, then parses the document and validates
 * it. The cache has no lock of its own, so calls must not overlap.
 */
#include "fiscal/emulator/cfe_schema.h"

#include "sat_schemas.inc"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <QStringList>

#include <cstring>
#include <map>
#include <memory>

namespace mercalo::fiscal {

namespace {

void collect(void* ctx, xmlErrorPtr e)
{
    auto* out = static_cast<QStringList*>(ctx);
    if (!e || !e->message)
        return;
    QString line = QString::fromUtf8(e->message).trimmed();
    if (e->line > 0)
        line = QStringLiteral("linha %1: %2").arg(e->line).arg(line);
    // Errors after the twentieth are dropped, so a badly broken document cannot produce an endless
    // message.
    if (out->size() < 20)
        out->append(line);
}

const char* schemaText(CfeSchemaKind kind, const QString& v)
{
    const bool venda = kind == CfeSchemaKind::Venda;
    if (v == QLatin1String("0.06"))
        return venda ? emissao_cfe_0006_xsd : cancelamento_0006_xsd;
    if (v == QLatin1String("0.07"))
        return venda ? emissao_cfe_0007_xsd : cancelamento_0007_xsd;
    if (v == QLatin1String("0.08"))
        return venda ? emissao_cfe_0008_xsd : cancelamento_0008_xsd;
    return nullptr;
}

struct SchemaDeleter {
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};

xmlSchema* schemaFor(CfeSchemaKind kind, const QString& v)
{
    static std::map<QString, std::unique_ptr<xmlSchema, SchemaDeleter>> cache;
    // The kind goes in front of the version because each version has two schemas: "00.08" is the
    // sale and "10.08" the cancellation.
    const QString key = QString::number(static_cast<int>(kind)) + v;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    const char* text = schemaText(kind, v);
    if (!text)
        return nullptr;
    // The parser context is needed only while parsing; the schema outlives it and belongs to the
    // cache, so callers must not free it.
    xmlSchemaParserCtxt* pc = xmlSchemaNewMemParserCtxt(text, static_cast<int>(strlen(text)));
    xmlSchema* s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    cache[key].reset(s);
    return s;
}

struct ErrorScope {
    // The handler holds a pointer to the caller's list, so the destructor must detach it before
    // that list goes away. This is why validateCfeXml declares the list first.
    explicit ErrorScope(QStringList* out) { xmlSetStructuredErrorFunc(out, collect); }
    ~ErrorScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

} // namespace

bool knownCfeLayout(const QString& versao)
{
    return schemaText(CfeSchemaKind::Venda, versao) != nullptr;
}

QString validateCfeXml(const QByteArray& xml, CfeSchemaKind kind, const QString& versao)
{
    if (xml.contains("<!DOCTYPE") || xml.contains("<!ENTITY"))
        return QStringLiteral("XML com declaração de DTD ou entidades não é aceito.");
    QStringList errors;
    ErrorScope scope(&errors);
    xmlSchema* schema = schemaFor(kind, versao);
    if (!schema)
        return QStringLiteral("Versão de leiaute não suportada: %1").arg(versao);
    xmlDoc* doc = xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "cfe.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOWARNING);
    if (!doc)
        return errors.isEmpty() ? QStringLiteral("XML mal formado.") : errors.join(QLatin1Char('\n'));
    xmlSchemaValidCtxt* vc = xmlSchemaNewValidCtxt(schema);
    const int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    if (rc == 0)
        return {};
    // Validation can fail without reporting a message; an empty result would then read as valid.
    if (errors.isEmpty())
        errors << QStringLiteral("XML inválido para o leiaute %1.").arg(versao);
    return errors.join(QLatin1Char('\n'));
}

} // namespace mercalo::fiscal

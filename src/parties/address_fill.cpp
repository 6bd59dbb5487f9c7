/*
 * Folds the addresses of a postal-code answer into one set of form fields, joining the street
 * parts with juntar.
 */
#include "parties/address_fill.h"

#include <QStringList>

namespace mercalo {

namespace {

QString juntar(std::initializer_list<QString> partes)
{
    QStringList l;
    for (const QString& p : partes)
        if (!p.trimmed().isEmpty())
            l << p.trimmed();
    return l.join(QLatin1Char(' '));
}

} // namespace

EnderecoPreenchido enderecoDoCep(const QList<CepEndereco>& enderecos, bool complementoSeparado,
                                 const QString& cepDigitado)
{
    EnderecoPreenchido r;
    r.cep = cepDigitado;
    for (const CepEndereco& e : enderecos) {
        // Only the postal code survives an empty value; the fields below are overwritten even with
        // empty text.
        if (!e.cep.isEmpty())
            r.cep = e.cep;
        if (complementoSeparado) {
            r.endereco = juntar({e.tipoLogradouro, e.logradouro});
            r.complemento = e.complemento;
        } else {
            // "Rua", "das Flores" and "casa 2" give "Rua das Flores casa 2", and r.complemento
            // stays empty.
            r.endereco = juntar({e.tipoLogradouro, e.logradouro, e.complemento});
        }
        r.bairro = e.bairro;
        r.cidade = e.municipio;
        r.uf = e.uf;
    }
    return r;
}

} // namespace mercalo

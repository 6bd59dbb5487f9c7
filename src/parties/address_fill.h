#pragma once
// What a postal-code answer puts into the address fields of a register form.
#include "platform/cep_client.h"

namespace mercalo {

struct EnderecoPreenchido {
    QString cep;
    QString endereco;
    QString complemento;
    QString bairro;
    QString cidade;
    QString uf;
};

/// Applies the addresses in order, so the last one wins. With
/// `complementoSeparado` the complement goes to its own field (suppliers);
/// otherwise it ends the street line (customers). Parts the service leaves
/// empty add no blanks. A missing postal code keeps `cepDigitado`.
EnderecoPreenchido enderecoDoCep(const QList<CepEndereco>& enderecos, bool complementoSeparado,
                                 const QString& cepDigitado);

} // namespace mercalo

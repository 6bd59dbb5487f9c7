#include "platform/ui/documento_edit.h"

#include "platform/cpf_cnpj.h"

#include <QLineEdit>

namespace mercalo {

QValidator::State DocumentoValidator::validate(QString& input, int&) const
{
    for (const QChar c : input) {
        const bool letra =
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        const bool digito = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!letra && !digito && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/')
            && c != QLatin1Char(' '))
            return Invalid;
    }
    input = input.toUpper();
    return Acceptable;
}

void aceitaDocumento(QLineEdit* e)
{
    e->setValidator(new DocumentoValidator(e));
}

QString DocumentoDelegate::displayText(const QVariant& value, const QLocale&) const
{
    return formataDocumento(value.toString());
}

} // namespace mercalo

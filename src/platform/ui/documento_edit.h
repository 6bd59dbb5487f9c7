#pragma once
// Boxes where a CPF or CNPJ is typed. A CNPJ may carry letters: they are taken
// in capitals, whatever the case typed.
#include <QStyledItemDelegate>
#include <QValidator>

class QLineEdit;

namespace mercalo {

/// Lets in digits, letters (turned to capitals), ". - /" and blanks; the check
/// digits are judged when the document is saved or used, not while typing.
class DocumentoValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

/// Input mask of a box that holds a CNPJ only: letters or digits in the first
/// twelve places, digits in the check digits, letters in capitals.
inline constexpr const char* kMascaraCnpj = ">NN.NNN.NNN/nnnn-00;_";

/// Gives `e` the validator above (a free-text CPF/CNPJ box).
void aceitaDocumento(QLineEdit* e);

/// Shows a grid column of CPF/CNPJ with their masks (formataDocumento); the
/// model keeps the value as stored.
class DocumentoDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

} // namespace mercalo

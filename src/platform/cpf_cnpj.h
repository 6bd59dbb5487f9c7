#pragma once
// CPF and CNPJ: check digits, the form kept in the database and compared, the
// form shown. A CNPJ may carry letters in its first twelve places (issued since
// July 2026); its two check digits are always digits. Every screen and reader
// goes through these routines.
#include <QString>

namespace mercalo {

/// Value of a character in the modulo-11 sums of the CNPJ and of the fiscal
/// access keys: its ASCII code minus 48 ('0'..'9' are 0..9, 'A' is 17, 'Z' 42);
/// a lower-case letter counts as its capital. -1 for anything else.
int valorDigitoVerificador(QChar c);

/// True when the first 11 characters are digits whose last two are the CPF
/// check digits of the first nine. Repeated-digit numbers are not rejected.
bool ValidaCPF(const QString& text);
/// True when the first 12 characters are digits or letters (either case) and
/// the next two are digits equal to the CNPJ check digits of the first twelve;
/// false when any of the 14 is missing.
bool ValidaCGC(const QString& text);

/// A typed CPF/CNPJ reduced to what identifies it: its digits and letters, the
/// letters in capitals; masks, dots, dashes and blanks dropped.
QString normalizaDocumento(const QString& texto);

/// True when `texto` holds no digit or letter (no document typed), or when it is
/// written with digits, letters and the usual separators (". - /" and blanks)
/// only and its normal form is a CNPJ (14) or, when `aceitaCpf`, a CPF (11
/// digits) whose check digits hold.
bool documentoValido(const QString& texto, bool aceitaCpf);

/// True when the normal form of `texto` holds a letter (an alphanumeric CNPJ).
bool documentoComLetras(const QString& texto);

/// The normal form of `texto` with the mask "NN.NNN.NNN/NNNN-NN" when it has 14
/// characters, or "NNN.NNN.NNN-NN" when it has 11; otherwise `texto` trimmed.
QString formataDocumento(const QString& texto);

} // namespace mercalo

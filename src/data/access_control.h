#pragma once
// Screen grants (tables forms/acesso) and the company's alteration code.
#include <QString>

namespace mercalo {

class Dm;

/// Brings `forms` up to date at start-up; each step shows its own failure and the next runs.
void RegistraTelas(Dm& dm);

/// True when the session operator (dm.COD_USUARIO) holds a grant for screen `form`;
/// otherwise shows "Acesso não permitido" and returns false. A database error is
/// not caught here: it reaches the caller as DbError.
bool VerificaAcesso(Dm& dm, const QString& form);

/// Makes sure the company has a cod_alteracao row (empty code). Failures are shown.
void CodigoAlteracoes(Dm& dm, int idEmpresa);
/// Reads the company's code into dm.COD_ALTERACOES (empty when there is none).
void BuscaCodigoAlteracao(Dm& dm, int idEmpresa);
/// Stores a new code for the company and says whether it was inserted or changed.
void GravaCodigoAlteracao(Dm& dm, int idEmpresa, const QString& codigo);
/// Compares a typed code; sets dm.PERMITE_ALTERACOES to "SIM", "NÃO" or empty
/// (a row with an empty code). On a database error the previous value stays.
void VerificaPermissaoAlteracao(Dm& dm, int idEmpresa, const QString& codigo);

} // namespace mercalo

#include "data/access_control.h"

#include "data/dm.h"

namespace mercalo {

void RegistraTelas(Dm& dm)
{
    // Opening the connection runs the migration; a failure is reported by the caller's steps.
    try {
        dm.conexao();
    } catch (const DbError&) {
    }
}

} // namespace mercalo

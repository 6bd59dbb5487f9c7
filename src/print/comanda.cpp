/*
 * Loads the template, attaches the session company's customers and its company record as data
 * sets, and prepares the report once both are in place.
 */
#include "print/comanda.h"

#include "data/dm.h"
#include "data/session.h"

namespace mercalo {

print::PreparedReport prepareComandas(Dm& dm, const Session& session, const QString& templatePath)
{
    print::Report report;
    report.loadFromFile(templatePath);
    QSqlQuery clientes = dm.exec(QStringLiteral("select * from clientes\nwhere cli_cod_empresa = :empresa"),
                                 {{QStringLiteral("empresa"), session.COD_EMPRESA}});
    report.setDataSet(QStringLiteral("frx_Comanda"), print::ReportData::fromQuery(clientes));
    QSqlRecord empresa = session.SQL_empresa;
    // A record without fields means the session holds no company row, so it is read from the
    // database.
    if (empresa.isEmpty())
        empresa = dm.first(QStringLiteral("select * from empresa where emp_id = :emp"),
                           {{QStringLiteral("emp"), session.COD_EMPRESA}});
    report.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(empresa));
    return report.prepare();
}

} // namespace mercalo

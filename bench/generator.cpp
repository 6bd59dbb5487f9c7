#include "generator.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <stdexcept>

namespace mercalo::bench {

QString generatedBarcode(int n) { return QStringLiteral("789%1").arg(n, 10, 10, QLatin1Char('0')); }

void generateProducts(QSqlDatabase db, int company, int count)
{
    static const QStringList kinds = {"ARROZ", "FEIJAO", "MACARRAO", "CAFE", "ACUCAR", "LEITE", "SABAO", "DETERGENTE",
                                      "BISCOITO", "SUCO", "REFRIGERANTE", "AGUA", "OLEO", "FARINHA", "SAL", "MOLHO"};
    static const QStringList brands = {"BOA VISTA", "SOL NASCENTE", "TIO JOAO", "DONA BENTA", "PRIMOR", "LIMPEX",
                                       "VALE VERDE", "SERRANO", "CAMPO BOM", "ITAPUA"};
    static const QStringList sizes = {"1KG", "5KG", "500G", "1L", "2L", "350ML", "200G"};
    const int batch = 1000;
    db.transaction();
    for (int start = 0; start < count; start += batch) {
        const int n = std::min(batch, count - start);
        QString sql = QStringLiteral(
            "INSERT INTO produtos (pro_nome, pro_barra, pro_ref, pro_custo, pro_preco, pro_preco_prazo, "
            "pro_porcentagem, pro_porcentagem_prazo, pro_estoque, pro_estoque_critico, pro_cod_empresa, pro_ncm, "
            "pro_cfop, pro_csosn) VALUES ");
        for (int i = start; i < start + n; ++i) {
            if (i > start)
                sql += QLatin1Char(',');
            const double custo = 1.0 + (i % 997) / 10.0;
            sql += QStringLiteral("('%1 %2 %3 %4','%5','UN',%6,%7,%7,35,35,%8,5,%9,'%10',5102,102)")
                       .arg(kinds[i % kinds.size()], brands[(i / kinds.size()) % brands.size()],
                            sizes[i % sizes.size()])
                       .arg(i)
                       .arg(generatedBarcode(i))
                       .arg(custo, 0, 'f', 2)
                       .arg(custo * 1.35, 0, 'f', 2)
                       .arg(i % 50)
                       .arg(company)
                       .arg(QStringLiteral("%1").arg(10000000 + (i % 5000) * 17, 8, 10, QLatin1Char('0')));
        }
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
    }
    db.commit();
}

} // namespace mercalo::bench

#pragma once
// Rows the cash tests need: operators and closed sales.
#include "support/test_database.h"

#include <QDate>
#include <QSqlQuery>

namespace mercalo::test {

inline int addOperator(const TestDatabase& db, const QString& nome, int empresa)
{
    QSqlQuery q = db.exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) "
                          "VALUES (:n, :c, :e)",
                          {{"n", nome.toUpper()}, {"c", nome}, {"e", empresa}});
    return q.lastInsertId().toInt();
}

struct Sale {
    int usuario;
    QDate data;
    const char* fechado;
    double dinheiro, debito, credito, pix, crediario;
};

inline void addSale(const TestDatabase& db, const Sale& s)
{
    static int seq = 0;
    db.exec("INSERT INTO pedidos (ped_codigo, ped_data, ped_usuario, ped_fechado, ped_dinheiro, ped_debito, "
            "ped_credito, ped_pix, ped_crediario) VALUES (:c, :d, :u, :f, :di, :de, :cr, :px, :cd)",
            {{"c", QString("2403151200%1").arg(++seq, 4, 10, QChar('0'))},
             {"d", s.data},
             {"u", s.usuario},
             {"f", QString::fromUtf8(s.fechado)},
             {"di", s.dinheiro},
             {"de", s.debito},
             {"cr", s.credito},
             {"px", s.pix},
             {"cd", s.crediario}});
}

} // namespace mercalo::test

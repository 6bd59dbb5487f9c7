#pragma once
// Items an operator entered in closed sales of a period and the commission on them.
#include <QDate>
#include <QList>
#include <QString>

namespace mercalo {

class Dm;

namespace reports {

struct ComissaoItem {
    QString iten_pedido;
    QDate ped_data;
    QString pro_nome;
    double ValorVenda = 0; // qtd x (price - discount per unit)
};

/// Items entered by the operator named `userNome` (of company `empresa`) in
/// closed sales dated between the two days. Throws DbError.
QList<ComissaoItem> itensVendedor(Dm& dm, int empresa, const QString& userNome, const QDate& de, const QDate& ate);

/// Login names of every operator of the company (the seller list). Throws DbError.
QList<QString> vendedores(Dm& dm, int empresa);

double totalVendas(const QList<ComissaoItem>& itens);
/// total x percentage / 100.
double comissao(double total, double porcentagem);

} // namespace reports
} // namespace mercalo

// A hundred supplier invoices of fifty items each: read and staged, then
// synchronised into products, stock, history and payables, beside the same
// statements sent through bare prepared queries without reading any XML.
#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/dm_ipbt.h"
#include "platform/clock.h"
#include "purchases/dm_importa_xml.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <vector>

using namespace mercalo;

namespace {

constexpr int kNotas = 100;
constexpr int kItens = 50;

QString chave(int n)
{
    return QStringLiteral("3524011234567800019955001000000") + QString::number(n).rightJustified(13, u'0');
}
QString ean(int nota, int item)
{
    return QStringLiteral("789%1").arg(nota * 1000 + item, 10, 10, QChar(u'0'));
}

QByteArray nota(int n)
{
    QString det;
    for (int i = 1; i <= kItens; ++i)
        det += QStringLiteral(
                   "<det nItem=\"%1\"><prod><cProd>%1</cProd><cEAN>%2</cEAN><xProd>PRODUTO %2</xProd>"
                   "<NCM>22021000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>3.0000</qCom>"
                   "<vUnCom>4.5000</vUnCom><vProd>13.50</vProd></prod><imposto><ICMS><ICMS00><orig>0</orig>"
                   "<CST>00</CST><vBC>13.50</vBC><pICMS>18.00</pICMS><vICMS>2.43</vICMS></ICMS00></ICMS>"
                   "<PIS><PISAliq><CST>01</CST><vBC>13.50</vBC><pPIS>1.65</pPIS><vPIS>0.22</vPIS></PISAliq></PIS>"
                   "<COFINS><COFINSAliq><CST>01</CST><vBC>13.50</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>1.03</vCOFINS>"
                   "</COFINSAliq></COFINS></imposto></det>")
                   .arg(i)
                   .arg(ean(n, i));
    return QStringLiteral("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe%1\">"
                          "<ide><natOp>COMPRA</natOp><nNF>%2</nNF><dhEmi>2024-03-10T10:00:00-03:00</dhEmi></ide>"
                          "<emit><CNPJ>1234567800%3</CNPJ><xNome>FORNECEDOR %3</xNome><enderEmit><xLgr>Rua</xLgr>"
                          "<nro>1</nro><xBairro>B</xBairro><xMun>M</xMun><UF>SP</UF><CEP>13010000</CEP></enderEmit>"
                          "<IE>1</IE></emit>%4<total><ICMSTot><vNF>675.00</vNF></ICMSTot></total>"
                          "<cobr><fat><vLiq>675.00</vLiq></fat><dup><nDup>001</nDup><dVenc>2024-04-10</"
                          "dVenc><vDup>337.50</vDup></dup>"
                          "<dup><nDup>002</nDup><dVenc>2024-05-10</dVenc><vDup>337.50</vDup></dup></cobr></infNFe></"
                          "NFe></nfeProc>")
        .arg(chave(n))
        .arg(n)
        .arg(n % 10, 4, 10, QChar(u'0'))
        .arg(det)
        .toUtf8();
}

struct Env {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock;
    QTemporaryDir dir;
    QStringList files;
    std::unique_ptr<Dm> dm;
    Session session;
    CashState cash;
    std::unique_ptr<TdmIPBT> ipbt;
    std::unique_ptr<Tdm_ImportaXML> imp;
    Env()
    {
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_nfebench"));
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        ipbt = std::make_unique<TdmIPBT>(*dm, session);
        imp = std::make_unique<Tdm_ImportaXML>(*dm, session, *ipbt);
        for (int n = 1; n <= kNotas; ++n) {
            const QString path = dir.filePath(QStringLiteral("%1.xml").arg(n));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(nota(n));
            files << path;
        }
    }
    void reset()
    {
        for (const char* t :
             {"entradaXml", "entradaXmlItens", "entradaXmlPag", "produtos", "fornecedores", "prod_historico",
              "contas_pagar", "contas_pagar_detalhe", "dados_fiscais", "nfe_sincronizada"})
            db.exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(t)));
    }
};

Env& env()
{
    static Env e;
    return e;
}

void BM_Nfe_ImportaESincroniza(benchmark::State& state)
{
    Env& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        const QStringList memo = e.imp->importaArquivos(e.files);
        e.imp->PorcentagemGeral(30);
        e.imp->VerificaGtin();
        if (!memo.isEmpty() || e.imp->MENSSAGEM != QStringLiteral("Sincronização realizada com sucesso!")) {
            const std::string why =
                (QStringLiteral("synchronisation did not succeed: ") + memo.join(u'\n') + e.imp->MENSSAGEM)
                    .toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.counters["items"] = double(kNotas * kItens);
}

// The rows the import and the synchronisation write, one row to a statement, through bare prepared queries.
void BM_Raw_MesmasInstrucoes(benchmark::State& state)
{
    Env& e = env();
    QSqlDatabase db = e.dm->conexao();
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        QSqlQuery cab(db), item(db), pag(db), busca(db), prod(db), hist(db), conta(db), parc(db), forn(db);
        cab.prepare("INSERT INTO entradaXml (cod_empresa, chave_nfe, numero, fornecedor, total, arquivo_xml) VALUES "
                    "(1, ?, ?, ?, 675, ?)");
        item.prepare("INSERT INTO entradaXmlItens (cod_empresa, chave_nfe, num_nfe, ean, descricao, qtd, valor_un) "
                     "VALUES (1, ?, ?, ?, ?, 3, 4.5)");
        pag.prepare(
            "INSERT INTO entradaXmlPag (cod_empresa, chave_nfe, duplicata, valor_parcela) VALUES (1, ?, ?, 337.5)");
        forn.prepare("INSERT INTO fornecedores (forn_nome, forn_cnpj, forn_cod_empresa) VALUES (?, ?, 1)");
        busca.prepare("SELECT pro_id FROM produtos WHERE pro_cod_empresa=1 AND pro_barra=?");
        prod.prepare("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_custo, pro_preco, pro_cod_empresa) "
                     "VALUES (?, ?, 3, 4.5, 5.85, 1)");
        hist.prepare("INSERT INTO prod_historico (cod_produto, qtd, obs) VALUES (?, 3, 'Importado via XML')");
        conta.prepare("INSERT INTO contas_pagar (conta_cod_empresa, chave_nfe, conta_valor_total) VALUES (1, ?, 675)");
        parc.prepare(
            "INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_n_parcela, chave_nfe) VALUES (?, ?, ?)");
        for (int n = 1; n <= kNotas; ++n) {
            db.transaction();
            cab.addBindValue(chave(n));
            cab.addBindValue(n);
            cab.addBindValue("F");
            cab.addBindValue(QString::fromUtf8(nota(n)));
            cab.exec();
            for (int i = 1; i <= kItens; ++i) {
                item.addBindValue(chave(n));
                item.addBindValue(n);
                item.addBindValue(ean(n, i));
                item.addBindValue("P");
                item.exec();
            }
            for (int d = 1; d <= 2; ++d) {
                pag.addBindValue(chave(n));
                pag.addBindValue(d);
                pag.exec();
            }
            db.commit();
        }
        db.transaction();
        for (int n = 1; n <= kNotas; ++n) {
            forn.addBindValue("F");
            forn.addBindValue(n);
            forn.exec();
            for (int i = 1; i <= kItens; ++i) {
                busca.addBindValue(ean(n, i));
                busca.exec();
                prod.addBindValue("P");
                prod.addBindValue(ean(n, i));
                prod.exec();
                hist.addBindValue(prod.lastInsertId());
                hist.exec();
            }
            conta.addBindValue(chave(n));
            conta.exec();
            const QVariant id = conta.lastInsertId();
            for (int d = 1; d <= 2; ++d) {
                parc.addBindValue(id);
                parc.addBindValue(d);
                parc.addBindValue(chave(n));
                parc.exec();
            }
        }
        db.commit();
    }
    state.counters["items"] = double(kNotas * kItens);
}

// The same rows in the statements the import and the synchronisation send:
// items, products, history and shared fiscal rows many to a statement.
QString linhas(const QString& linha, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << linha;
    return l.join(u',');
}

void BM_Raw_MesmasInstrucoesEmLote(benchmark::State& state)
{
    Env& e = env();
    QSqlDatabase db = e.dm->conexao();
    constexpr int kLote = 100;
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        QSqlQuery cab(db), item(db), pag(db), fisc(db), prod(db), ids(db), hist(db), conta(db), parc(db), forn(db);
        cab.prepare("INSERT INTO entradaXml (cod_empresa, chave_nfe, numero, fornecedor, total, arquivo_xml) VALUES "
                    "(1, ?, ?, ?, 675, ?)");
        item.prepare(
            "INSERT INTO entradaXmlItens (cod_empresa, chave_nfe, num_nfe, ean, descricao, qtd, valor_un) VALUES "
            + linhas("(1, ?, ?, ?, ?, 3, 4.5)", kItens));
        pag.prepare("INSERT INTO entradaXmlPag (cod_empresa, chave_nfe, duplicata, valor_parcela) VALUES "
                    + linhas("(1, ?, ?, 337.5)", 2));
        // The shared rows: updated where the barcode is known, added where not; twice, as the import and the sync do.
        const QString valores = u'('
                                + QStringList(2 * kLote, QStringLiteral("SELECT ? AS ean, ? AS descricao"))
                                      .join(QStringLiteral(" UNION ALL "))
                                + ") v";
        QSqlQuery fiscAltera(db);
        fiscAltera.prepare("UPDATE dados_fiscais d JOIN " + valores
                           + " ON d.fisc_codbarras=v.ean SET d.fisc_descricao=v.descricao");
        fisc.prepare("INSERT INTO dados_fiscais (fisc_descricao, fisc_codbarras) SELECT v.descricao, v.ean FROM "
                     + valores + " WHERE NOT EXISTS (SELECT 1 FROM dados_fiscais d WHERE d.fisc_codbarras=v.ean)");
        const auto compartilhados = [&] {
            for (QSqlQuery* q : {&fiscAltera, &fisc})
                for (int k = 0; k < kNotas * kItens; k += 2 * kLote) {
                    for (int j = k; j < k + 2 * kLote; ++j) {
                        q->addBindValue(ean(j / kItens + 1, j % kItens + 1));
                        q->addBindValue("P");
                    }
                    q->exec();
                }
        };
        forn.prepare("INSERT INTO fornecedores (forn_nome, forn_cnpj, forn_cod_empresa) VALUES (?, ?, 1)");
        prod.prepare(
            "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_custo, pro_preco, pro_cod_empresa) VALUES "
            + linhas("(?, ?, 3, 4.5, 5.85, 1)", kLote));
        ids.prepare(
            "SELECT i.id, (SELECT MIN(p.pro_id) FROM produtos p WHERE p.pro_cod_empresa=1 AND p.pro_barra=i.ean) "
            "FROM entradaXmlItens i WHERE i.cod_empresa=1");
        hist.prepare("INSERT INTO prod_historico (cod_produto, qtd, obs) VALUES "
                     + linhas("(?, 3, 'Importado via XML')", kLote));
        conta.prepare("INSERT INTO contas_pagar (conta_cod_empresa, chave_nfe, conta_valor_total) VALUES (1, ?, 675)");
        parc.prepare(
            "INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_n_parcela, chave_nfe) VALUES (?, ?, ?)");
        for (int n = 1; n <= kNotas; ++n) {
            db.transaction();
            cab.addBindValue(chave(n));
            cab.addBindValue(n);
            cab.addBindValue("F");
            cab.addBindValue(QString::fromUtf8(nota(n)));
            cab.exec();
            for (int i = 1; i <= kItens; ++i) {
                item.addBindValue(chave(n));
                item.addBindValue(n);
                item.addBindValue(ean(n, i));
                item.addBindValue("P");
            }
            item.exec();
            for (int d = 1; d <= 2; ++d) {
                pag.addBindValue(chave(n));
                pag.addBindValue(d);
            }
            pag.exec();
            db.commit();
        }
        const auto emLotes = [&](QSqlQuery& q, const std::function<void(int, int)>& linha) {
            for (int k = 0; k < kNotas * kItens; k += kLote) {
                for (int j = k; j < k + kLote; ++j)
                    linha(j / kItens + 1, j % kItens + 1);
                q.exec();
            }
        };
        compartilhados();
        compartilhados();
        db.transaction();
        for (int n = 1; n <= kNotas; ++n) {
            forn.addBindValue("F");
            forn.addBindValue(n);
            forn.exec();
        }
        emLotes(prod, [&](int n, int i) {
            prod.addBindValue("P");
            prod.addBindValue(ean(n, i));
        });
        ids.exec();
        std::vector<QVariant> produtos;
        while (ids.next())
            produtos.push_back(ids.value(1));
        emLotes(hist, [&](int n, int i) { hist.addBindValue(produtos[size_t((n - 1) * kItens + i - 1)]); });
        for (int n = 1; n <= kNotas; ++n) {
            conta.addBindValue(chave(n));
            conta.exec();
            const QVariant id = conta.lastInsertId();
            for (int d = 1; d <= 2; ++d) {
                parc.addBindValue(id);
                parc.addBindValue(d);
                parc.addBindValue(chave(n));
                parc.exec();
            }
        }
        db.commit();
    }
    state.counters["items"] = double(kNotas * kItens);
}

} // namespace

BENCHMARK(BM_Nfe_ImportaESincroniza)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Raw_MesmasInstrucoes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Raw_MesmasInstrucoesEmLote)->Unit(benchmark::kMillisecond)->Iterations(3);

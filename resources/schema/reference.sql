-- Reference rows of a new installation.
-- Screens that can be granted. A new company's first operator is granted
-- ids 1-10, 16 and 20 and the owner's screens 21, 22 and 23; the rest are given
-- later from the users screen.
INSERT INTO forms (form_id, form_nome, form_desc) VALUES
  (1, 'F_produtos', 'Produtos'),
  (2, 'F_clientes', 'Clientes'),
  (3, 'F_fornecedores', 'Fornecedores'),
  (4, 'F_vendasMovimentos', 'Relatórios'),
  (5, 'F_usuarios', 'Usuários'),
  (6, 'F_caixa', 'Caixa'),
  (7, 'F_contas_pagar', 'Contas a Pagar'),
  (8, 'F_desconto', 'Desconto'),
  (9, 'AlterarVenda', 'Alterar Venda'),
  (10, 'F_cod_alteracao', 'Código de Alterações'),
  (11, 'F_confGaveta', 'Configurar Gaveta'),
  (12, 'F_SAT', 'Configurar SAT'),
  (13, 'F_comissao', 'Comissão Vendas'),
  (14, 'F_pdv', 'PDV'),
  (16, 'F_etiquetas', 'Etiquetas'),
  (20, 'frmImportaXML', 'Importa XML'),
  (21, 'Backup', 'Backup'),
  (22, 'F_cadastra_email_contabilidade', 'E-mail Contador'),
  (23, 'F_painel', 'Painel');

INSERT INTO forma (forma_id, forma_nome) VALUES
  (1, 'DINHEIRO'),
  (2, 'CREDIARIO'),
  (3, 'CARTAO CREDITO'),
  (4, 'CARTAO DEBITO'),
  (5, 'CHEQUE'),
  (6, 'DIVERSAS'),
  (7, 'PIX');

INSERT INTO versao (ver_versao, ver_descricao, ver_dtAtualizacao) VALUES
  ('1.0.0', 'Primeira versão', '2026-12-15');

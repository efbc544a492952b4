import type { Db } from '../../db/database.ts';

/** Demo rows of the main organisation. */
export function seedDemo(db: Db): void {
  const feature_flags = db.prepare('INSERT INTO feature_flags (organization_id, key, label, enabled) VALUES (?, ?, ?, ?)');
  feature_flags.run(1, 'stock.onec_exchange', 'Обмен складом с 1С', 1);
  feature_flags.run(1, 'planning.gantt', 'Диаграмма Ганта в плане', 1);
  feature_flags.run(1, 'mobile.offline_actions', 'Работа без связи на рабочем месте', 1);
  feature_flags.run(1, 'chat.site_groups', 'Обсуждения по заводам', 0);
  const onec_api_connections = db.prepare('INSERT INTO onec_api_connections (organization_id, name, base_url, status) VALUES (?, ?, ?, ?)');
  onec_api_connections.run(1, '1С:ERP Управление предприятием', 'https://1c.kamaprofmash.example/erp/odata', 'checked');
}

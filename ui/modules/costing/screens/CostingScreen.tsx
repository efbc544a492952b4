import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/order-cost-snapshots/',
    caption: 'Снимки себестоимости заказов',
    empty: 'Снимков себестоимости по заводу пока нет.',
    columns: [
      { key: 'order_number', label: 'Заказ' },
      { key: 'material_cost', label: 'Материалы, ₽', kind: 'decimal' },
      { key: 'labor_cost', label: 'Труд, ₽', kind: 'decimal' },
      { key: 'taken_at', label: 'Снимок', kind: 'date' },
    ],
  },
  {
    path: '/api/labor-cost-rates/',
    caption: 'Ставки труда',
    empty: 'Ставок пока нет.',
    columns: [
      { key: 'category', label: 'Категория' },
      { key: 'rate_per_hour', label: 'Ставка в час, ₽', kind: 'decimal' },
      { key: 'valid_from', label: 'Действует с', kind: 'date' },
    ],
  },
];

export default function CostingScreen() {
  return <ResourceScreen title="Управленческая себестоимость" views={VIEWS} site="execution-planning" />;
}

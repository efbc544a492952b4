import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/stock-balances/',
    empty: 'Остатков на складах завода нет.',
    columns: [
      { key: 'item_name', label: 'Номенклатура' },
      { key: 'warehouse_name', label: 'Склад' },
      { key: 'bin', label: 'Ячейка' },
      { key: 'quantity', label: 'Количество', kind: 'decimal' },
      { key: 'unit', label: 'Ед.' },
    ],
  },
];

export default function SiteStockScreen() {
  return <ResourceScreen title="Склад завода" views={VIEWS} site="stock" />;
}

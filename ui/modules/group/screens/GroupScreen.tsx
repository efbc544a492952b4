import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/organizations/',
    empty: 'Других предприятий в группе нет.',
    columns: [
      { key: 'name', label: 'Предприятие' },
      { key: 'inn', label: 'ИНН' },
      { key: 'sites', label: 'Заводов', kind: 'number' },
      { key: 'employees', label: 'Сотрудников', kind: 'number' },
      { key: 'orders_in_progress', label: 'Заказов в работе', kind: 'number' },
    ],
  },
];

export default function GroupScreen() {
  return <ResourceScreen title="Группа предприятий" views={VIEWS} />;
}

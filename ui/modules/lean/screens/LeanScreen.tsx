import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/oee-samples/',
    caption: 'Замеры OEE',
    empty: 'Замеров OEE по заводу пока нет.',
    columns: [
      { key: 'work_center', label: 'Рабочий центр' },
      { key: 'day', label: 'День', kind: 'date' },
      { key: 'availability', label: 'Доступность', kind: 'percent' },
      { key: 'performance', label: 'Производительность', kind: 'percent' },
      { key: 'quality', label: 'Качество', kind: 'percent' },
    ],
  },
  {
    path: '/api/five-s-audits/',
    caption: 'Аудиты 5S',
    empty: 'Аудитов 5S по заводу пока нет.',
    columns: [
      { key: 'area', label: 'Участок' },
      { key: 'day', label: 'День', kind: 'date' },
      { key: 'score', label: 'Оценка', kind: 'decimal' },
    ],
  },
];

export default function LeanScreen() {
  return <ResourceScreen title="Бережливое производство" views={VIEWS} site="execution-planning" />;
}

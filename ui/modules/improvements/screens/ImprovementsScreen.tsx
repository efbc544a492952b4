import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/kaizen-ideas/',
    empty: 'Предложений пока нет.',
    columns: [
      { key: 'title', label: 'Предложение' },
      { key: 'author', label: 'Автор' },
      {
        key: 'status',
        label: 'Состояние',
        kind: 'choice',
        choices: { new: 'Новое', in_work: 'В работе', accepted: 'Принято', rejected: 'Отклонено' },
      },
      { key: 'created_on', label: 'Подано', kind: 'date' },
    ],
  },
];

export default function ImprovementsScreen() {
  return <ResourceScreen title="Предложения улучшений" views={VIEWS} />;
}

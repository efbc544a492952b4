import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/work-standards/',
    empty: 'Стандартов пока нет. Сохраните первую инструкцию, чтобы она появилась здесь.',
    columns: [
      { key: 'title', label: 'Инструкция' },
      { key: 'version', label: 'Версия', kind: 'number' },
      { key: 'status', label: 'Состояние', kind: 'choice', choices: { draft: 'Черновик', published: 'Опубликован' } },
      { key: 'published_at', label: 'Опубликован', kind: 'date' },
    ],
  },
];

export default function StandardsScreen() {
  return <ResourceScreen title="Стандарты работы" views={VIEWS} step={11} />;
}

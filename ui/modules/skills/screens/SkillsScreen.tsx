import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/skills/',
    caption: 'Матрица компетенций',
    empty: 'Компетенций пока нет.',
    columns: [
      { key: 'name', label: 'Компетенция' },
      { key: 'category', label: 'Направление' },
      { key: 'holders', label: 'Допущено сотрудников', kind: 'number' },
    ],
  },
  {
    path: '/api/training-courses/',
    caption: 'Курсы',
    empty: 'Курсов пока нет.',
    columns: [
      { key: 'title', label: 'Курс' },
      { key: 'hours', label: 'Часов', kind: 'number' },
      { key: 'version', label: 'Версия', kind: 'number' },
    ],
  },
];

export default function SkillsScreen() {
  return <ResourceScreen title="Компетенции и обучение" views={VIEWS} />;
}

import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/feature-flags/',
    empty: 'Переключателей возможностей нет.',
    columns: [
      { key: 'label', label: 'Возможность' },
      { key: 'key', label: 'Ключ' },
      {
        key: 'enabled',
        label: 'Включена',
        kind: 'choice',
        choices: { '1': 'Да', '0': 'Нет', true: 'Да', false: 'Нет' },
      },
    ],
  },
];

export default function ModulesScreen() {
  return <ResourceScreen title="Модули" views={VIEWS} step={1} />;
}

import { ResourceScreen, type ResourceView } from '../../../frame/resource/ResourceScreen';

const VIEWS: ResourceView[] = [
  {
    path: '/api/tools/',
    caption: 'Оснастка',
    empty: 'Оснастки пока нет. Добавьте первый инструмент, чтобы он появился здесь.',
    columns: [
      { key: 'name', label: 'Наименование' },
      { key: 'tool_type_name', label: 'Тип' },
      { key: 'inventory_number', label: 'Инвентарный номер' },
      { key: 'status', label: 'Состояние', kind: 'choice', choices: { in_use: 'В работе', stored: 'На хранении', repair: 'В ремонте', written_off: 'Списана' } },
      { key: 'site_name', label: 'Завод' },
      { key: 'equipment_name', label: 'Станок' },
    ],
  },
  {
    path: '/api/tool-types/',
    caption: 'Типы оснастки',
    empty: 'Типов оснастки пока нет.',
    columns: [
      { key: 'name', label: 'Тип' },
      { key: 'code', label: 'Код' },
    ],
  },
];

export default function ToolingScreen() {
  return <ResourceScreen title="Оснастка" views={VIEWS} step={6} />;
}

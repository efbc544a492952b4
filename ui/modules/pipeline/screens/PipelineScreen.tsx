import { Link } from 'react-router';
import { ModuleFrame } from '../../../frame/layout/ModuleFrame';

// Stages of the production system and the sections where each is worked on.
const STAGES: { name: string; text: string; links: [string, string][] }[] = [
  { name: 'Заявка', text: 'Техническое задание заказчика и его согласование.', links: [['/requests', 'Заявки и согласования']] },
  { name: 'Подготовка', text: 'Состав изделия, технологические карты и стандарты работы.', links: [['/products', 'Изделия и состав'], ['/tech-cards', 'Технологические карты'], ['/standards', 'Стандарты работы']] },
  { name: 'Планирование', text: 'План производства, загрузка участков и обеспечение материалами.', links: [['/planning', 'План производства'], ['/materials', 'Материалы и снабжение']] },
  { name: 'Производство', text: 'Заказы в цехе, операции на рабочих местах, сигналы о проблемах.', links: [['/floor', 'Заказы и канбан'], ['/wip-andon', 'НЗП и сигналы о проблемах']] },
  { name: 'Склад и отгрузка', text: 'Приёмка готовой продукции, остатки и обмен с 1С.', links: [['/warehouse', 'Склад и обмен с 1С']] },
  { name: 'Улучшения', text: 'Предложения, замеры OEE и аудиты 5S.', links: [['/improvements', 'Предложения улучшений'], ['/lean', 'Бережливое производство']] },
];

export default function PipelineScreen() {
  return (
    <ModuleFrame title="Карта процессов">
      <ol className="pipeline">
        {STAGES.map((stage) => (
          <li key={stage.name} className="card">
            <h2>{stage.name}</h2>
            <p className="muted">{stage.text}</p>
            <p className="actions-row">
              {stage.links.map(([to, label]) => (
                <Link key={to} to={to}>
                  {label}
                </Link>
              ))}
            </p>
          </li>
        ))}
      </ol>
    </ModuleFrame>
  );
}

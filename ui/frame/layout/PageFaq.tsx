import { useState } from 'react';
import { useLocation } from 'react-router';
import { Dialog } from '../components/Dialog';
import { pageQuestions } from '../nav/faq';

/** "Частые вопросы" of the page on screen, when it has any. */
export function PageFaq() {
  const { pathname, search } = useLocation();
  const [open, setOpen] = useState(false);
  const faq = pageQuestions(pathname, search);
  if (!faq) return null;
  return (
    <>
      <button type="button" className="btn-ghost" onClick={() => setOpen(true)}>
        Частые вопросы
      </button>
      {open && (
        <Dialog
          title={`Частые вопросы · ${faq.title}`}
          onClose={() => setOpen(false)}
          footer={
            <button type="button" className="btn-secondary" onClick={() => setOpen(false)}>
              Закрыть
            </button>
          }
        >
          {faq.questions.map(([question, answer]) => (
            <details key={question} className="faq-item">
              <summary>{question}</summary>
              <p>{answer}</p>
            </details>
          ))}
        </Dialog>
      )}
    </>
  );
}

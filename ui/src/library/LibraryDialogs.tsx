// The dialogs both library pages open from their menus and messages, with their open state.
import { useState } from 'react';
import type { MessageRow } from '../lib/commands.gen';
import { createProposal } from '../memory/memoryApi';
import { CreateProposalModal } from '../memory/CreateProposalModal';
import type { ProposalSeed } from '../memory/proposalMenu';
import type { AnnotationDraft } from '../messages/messageDisplay';
import { BookmarkModal } from './BookmarkModal';
import { AnnotationDialog, EvidenceDialog } from './collaborators';
import type { LibraryPageState } from './useLibraryPage';

export function useLibraryDialogs() {
  const [annotationDraft, setAnnotationDraft] = useState<AnnotationDraft | null>(null);
  const [evidenceMessageId, setEvidenceMessageId] = useState<number | null>(null);
  const [proposalSeed, setProposalSeed] = useState<ProposalSeed | null>(null);
  const [bookmarkMessage, setBookmarkMessage] = useState<MessageRow | null>(null);
  const [annotationsKey, setAnnotationsKey] = useState(0);
  return {
    annotationDraft,
    evidenceMessageId,
    proposalSeed,
    bookmarkMessage,
    annotationsKey,
    openAnnotation: setAnnotationDraft,
    openEvidence: setEvidenceMessageId,
    openProposal: setProposalSeed,
    openBookmark: setBookmarkMessage,
    annotationsSaved: () => setAnnotationsKey((k) => k + 1),
    closeAnnotation: () => setAnnotationDraft(null),
    closeEvidence: () => setEvidenceMessageId(null),
    closeProposal: () => setProposalSeed(null),
    closeBookmark: () => setBookmarkMessage(null),
  };
}

export type LibraryDialogState = ReturnType<typeof useLibraryDialogs>;

export function LibraryDialogs({ page, dialogs }: { page: LibraryPageState; dialogs: LibraryDialogState }) {
  return (
    <>
      <BookmarkModal
        message={dialogs.bookmarkMessage}
        onClose={dialogs.closeBookmark}
        onSave={page.handlers.saveFragment}
      />
      <AnnotationDialog
        isOpen={dialogs.annotationDraft !== null}
        draft={dialogs.annotationDraft}
        onClose={dialogs.closeAnnotation}
        onSaved={dialogs.annotationsSaved}
      />
      <EvidenceDialog
        isOpen={dialogs.evidenceMessageId !== null}
        messageId={dialogs.evidenceMessageId}
        onClose={dialogs.closeEvidence}
      />
      <CreateProposalModal
        isOpen={dialogs.proposalSeed !== null}
        seed={dialogs.proposalSeed}
        onClose={dialogs.closeProposal}
        onCreate={createProposal}
        onCreated={(id) =>
          page.setNotice({
            text: `Proposal #${id} created successfully.`,
            link: { label: 'Go to Proposals', to: '/proposals' },
          })
        }
      />
    </>
  );
}

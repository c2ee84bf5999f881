<!DOCTYPE html>
<html lang="en">
<head>
<title>Addresses - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" class="card stack">
<h1>Addresses</h1>
<input type="hidden" name="utoken" value="%%utoken%%">
<input type="hidden" name="cmd" value="pick_set">
<input type="hidden" name="page" value="pick">
<label for="abook_edit">Address book</label>
<input type="text" id="abook_edit" name="abook_edit" value="%%abook_edit%%" maxlength="100">
%%ifdef%%addr_books%%<label for="abook_only">Offer in the To list</label>
<select id="abook_only" name="abook_only">%%addr_books%%</option></select>%%endif%%
<label for="abook">One address a line, or an alias: name = address</label>
<textarea id="abook" name="abook" rows="12">%%abook%%</textarea>
<div class="buttons">
<button type="submit" name="pick_set" value="Save">Save</button>
<button type="submit" name="edit_abook" value="Open">Open book</button>
<button type="submit" name="del_abook" value="Delete" class="secondary">Delete book</button>
</div>
<label for="toedit">Recent addresses</label>
<textarea id="toedit" name="toedit" rows="8">%%toedit%%</textarea>
<label class="check"><input type="checkbox" name="autoadd" %%ifdef%%autoadd%%checked%%endif%%> Add the people I write to to the recent addresses</label>
<label class="check"><input type="checkbox" name="autoadda" %%ifdef%%autoadda%%checked%%endif%%> Also add them to this book:</label>
%%ifdef%%addr_booksa%%<select name="add_book" aria-label="Book for new addresses">%%addr_booksa%%</option></select>%%endif%%
<label for="gaddr_books">Shared books (owner/name, separated by commas)</label>
<input type="text" id="gaddr_books" name="gaddr_books" value="%%gaddr_books%%">
<div class="buttons">
<button type="submit" name="pick_set" value="Save">Save</button>
<a class="button secondary" href="%%b_list%%">Back to messages</a>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
